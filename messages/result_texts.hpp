#pragma once
// The program's fixed texts (its string table) and, for each procedure the
// user starts, the reason text chosen for each of its result codes. The
// window and the command-line tool both show failures from here.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace krt::messages {

enum class TextId : int {
  kParameterFilter = 129,
  kNoData = 130,
  kUploadedFromDevice = 131,
  kFailedToRead = 133,
  kFailedToWrite = 134,
  kFailedToOpenFile = 135,
  kFailedToReadFile = 136,
  kIllegalDataCode = 137,
  kInternalError = 138,
  kFailedToInitPort = 139,
  kFailedToCommunicate = 140,
  kFailedToWriteFile = 141,
  kDeviceErrorCode = 143,
  kIllegalData = 144,
  kUnsupportedDevice = 145,
  kReadingCompleted = 146,
  kWritingCompleted = 147,
  kOverwrite = 148,
  kDeviceModelPrefix = 150,
  kLcdVersionPrefix = 151,
  // The safe download's own outcomes, beside the fixed table above.
  kDownloadDeclined = 201,
  kBackupFailed = 202,
  kVerifyFailed = 203,
};

// The text of a string-table entry; empty for an id the table does not hold.
std::string_view Text(TextId id);
// Every id the table holds, in its order.
std::vector<TextId> TextIds();

// The procedures whose result codes are explained to the user.
enum class Procedure {
  kConfigRead,   // ConfigReader: Upload, ReadCfgFile ("Failed to read")
  kConfigWrite,  // ConfigWriter: Download, WriteCfgFile, ExportCsv ("Failed to write")
  kTrendRead,    // TrendReader::Read ("Failed to read")
  kTrendWrite,   // TrendWriter::Write ("Failed to write")
};

// kFailedToRead or kFailedToWrite: the first line of a failure message.
TextId FirstLine(Procedure procedure);
// The reason for a result code; "" for a code the procedure's table does not
// list. deviceError fills "Device error (Error code: %02d)".
std::string ReasonText(Procedure procedure, int code, int deviceError = 0);
// As above, with the string table's texts given by `text` (a translation of
// Text; it keeps the %02d).
std::string ReasonText(Procedure procedure, int code, int deviceError, const std::function<std::string(TextId)>& text);
// True when the code means the serial port could not be opened.
bool IsPortFailure(Procedure procedure, int code);
// True when the code means the exchange with the device failed.
bool IsCommFailure(Procedure procedure, int code);

// First line, a line feed, then the reason.
std::string FailureMessage(TextId firstLine, const std::string& reason);

// Formats a pattern with printf conversions (the string table's %02d).
template <typename... Args>
std::string Format(std::string_view pattern, Args... args) {
  const std::string fmt(pattern);
  const int n = std::snprintf(nullptr, 0, fmt.c_str(), args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  if (std::snprintf(out.data(), out.size(), fmt.c_str(), args...) != n) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace krt::messages
