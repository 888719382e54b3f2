#pragma once
// The window's own texts: its title, the model names and default file names,
// its labels, and the reasons it shows for result codes.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/version.hpp"
#include "messages/result_texts.hpp"

namespace krt::app {

// The string table and the reason tables are shared with the command-line tool.
using messages::FailureMessage;
using messages::Procedure;
using messages::Text;
using messages::TextId;

inline constexpr const char* kProgramName = "KRTCFG";
inline constexpr const char* kCfgOpenInitialName = "*.cfg";
inline constexpr const char* kCfgExtension = ".cfg";
inline constexpr const char* kCsvExtension = ".csv";
inline constexpr const char* kCsvFilter = "*.csv|*.csv||";
// The save dialogs of the listing and the short trend: one file type per
// CsvEncoding, in its order.
std::string CsvTypesFilter();

// "KRTCFG [Ver. 1.80.02]".
std::string WindowTitle();

// By model index; 8, 10 and anything outside 0..11 give the empty text.
std::string ModelName(int modelIndex);
std::string DefaultCfgName(int modelIndex);
std::string DefaultCsvName(int modelIndex);

// "LCD Ver. : 1.2x" and "Device Model : RT610X".
std::string LcdVersionLabel(int major, int minor);
std::string ModelLabel(int modelIndex);

// Reason texts by result code, in the window's language; a code the table
// does not list gives "".
std::string ConfigErrorText(int code);                  // after Upload and ReadCfgFile
std::string WriteErrorText(int code, int deviceError);  // after Download, WriteCfgFile, ExportCsv
std::string TrendReadErrorText(int code);               // after TrendReader::Read
std::string TrendWriteErrorText(int code);              // after TrendWriter::Write

// A comparison's byte counts, in the window's language: "N bytes differ
// outside the listing (...)." and "N bytes of settings differ where the
// listing shows the same values."
std::string UnlistedBytesText(std::size_t bytes);
std::string HiddenBytesText(std::size_t bytes);
std::string UnloadedBytesText(std::size_t bytes);

// Whether a port's open failure was about access rights, and the paragraph
// that tells the user what to do about it.
bool IsPermissionProblem(std::string_view portError);
std::string PermissionHint();

}  // namespace krt::app
