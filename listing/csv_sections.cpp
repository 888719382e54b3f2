// The section writers appending CSV text, through the CSV sink.

#include "listing/row_sink.hpp"
#include "listing/sections.hpp"

namespace krt::listing {

// Each overload here wraps `out` in a CsvSink and calls the sink-based writer of the same name, so
// the section's rows reach `out` as CSV text through that sink.
void WriteDisplaySettings(ByteView working, std::string& out) {
  CsvSink sink(out);
  WriteDisplaySettings(working, sink);
}

void WriteFunctionScreens(ByteView working, std::string& out) {
  CsvSink sink(out);
  WriteFunctionScreens(working, sink);
}

void WriteKeySettings(ByteView working, std::string& out) {
  CsvSink sink(out);
  WriteKeySettings(working, sink);
}

void WritePrgIndicator(ByteView working, std::string& out) {
  CsvSink sink(out);
  WritePrgIndicator(working, sink);
}

void WriteCommunication(ByteView working, std::string& out) {
  CsvSink sink(out);
  WriteCommunication(working, sink);
}

void WriteLanguage(ByteView working, std::string& out) {
  CsvSink sink(out);
  WriteLanguage(working, sink);
}

// The same wrapping as above, for the user's parameter table.
void WriteUserParameterTable(ByteView working, std::string& out) {
  CsvSink sink(out);
  WriteUserParameterTable(working, sink);
}

}  // namespace krt::listing
