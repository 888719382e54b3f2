#pragma once
// The section writers of the configuration listing. Each emits its rows into
// `out` from the host-order working image and decides from the image's
// format version and model code which rows it writes.

#include <string>

#include "base/bytes.hpp"
#include "listing/row_sink.hpp"

namespace krt::listing {

// Each writer as rows into a sink.
void WriteDisplaySettings(ByteView working, RowSink& out);  // includes the function screens
void WriteFunctionScreens(ByteView working, RowSink& out);
void WriteKeySettings(ByteView working, RowSink& out);
void WritePrgIndicator(ByteView working, RowSink& out);
void WriteCommunication(ByteView working, RowSink& out);
void WriteLanguage(ByteView working, RowSink& out);
void WriteUserParameterTable(ByteView working, RowSink& out);

// The same writers appending their CSV rows to `out`.
void WriteDisplaySettings(ByteView working, std::string& out);
void WriteFunctionScreens(ByteView working, std::string& out);
void WriteKeySettings(ByteView working, std::string& out);
void WritePrgIndicator(ByteView working, std::string& out);
void WriteCommunication(ByteView working, std::string& out);
void WriteLanguage(ByteView working, std::string& out);
void WriteUserParameterTable(ByteView working, std::string& out);

}  // namespace krt::listing
