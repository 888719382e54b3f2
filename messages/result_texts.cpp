/*
 * Maps each string-table id to its fixed English text, and maps each procedure's result codes to a
 * reason row that names a text and the number its %02d takes. Table picks the reason array for a
 * procedure and Find searches it. ReasonText, IsPortFailure and IsCommFailure all go through Find,
 * so a code that is not listed yields an empty text or false. Compile-time checks keep every
 * listed code negative and distinct within its array. FailureMessage joins a procedure's first
 * line with a reason built by ReasonText.
 */
#include "messages/result_texts.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "store/config_io.hpp"
#include "trend/trend_reader.hpp"
#include "trend/trend_writer.hpp"

namespace krt::messages {
namespace {

struct TextEntry {
  TextId id;
  std::string_view text;
};

// Text searches this array in order, and TextIds reports the ids in this same order. An id that is
// absent yields an empty text.
constexpr std::array kStringTable = {
    TextEntry{TextId::kParameterFilter, "Parameter Files(*.cfg)|*.cfg||"},
    TextEntry{TextId::kNoData, "No data"},
    TextEntry{TextId::kUploadedFromDevice, "Uploaded from device"},
    TextEntry{TextId::kFailedToRead, "Failed to read"},
    TextEntry{TextId::kFailedToWrite, "Failed to write"},
    TextEntry{TextId::kFailedToOpenFile, "Failed to open file"},
    TextEntry{TextId::kFailedToReadFile, "Failed to read file"},
    TextEntry{TextId::kIllegalDataCode, "Illegal data (Error code: %02d)"},
    TextEntry{TextId::kInternalError, "Internal error"},
    TextEntry{TextId::kFailedToInitPort, "Failed to initialize COM port"},
    TextEntry{TextId::kFailedToCommunicate, "Failed to communicate"},
    TextEntry{TextId::kFailedToWriteFile, "Failed to write file"},
    TextEntry{TextId::kDeviceErrorCode, "Device error (Error code: %02d)"},
    TextEntry{TextId::kIllegalData, "Illegal data"},
    TextEntry{TextId::kUnsupportedDevice, "Unsupported device"},
    TextEntry{TextId::kReadingCompleted, "Reading completed"},
    TextEntry{TextId::kWritingCompleted, "Writing completed"},
    TextEntry{TextId::kOverwrite, "Overwrite?"},
    TextEntry{TextId::kDeviceModelPrefix, "Device Model : "},
    TextEntry{TextId::kLcdVersionPrefix, "LCD Ver. : "},
    TextEntry{TextId::kDownloadDeclined, "Download declined; nothing was sent"},
    TextEntry{TextId::kBackupFailed, "The device's configuration could not be backed up; nothing was sent"},
    TextEntry{TextId::kVerifyFailed, "Verify failed: the device holds other settings than were sent"},
};

// A reason row: the result code, its text, and the number the text's %02d
// takes (kNoNumber: the text has none; kDeviceErrorNumber: the device's own
// error code).
inline constexpr int kNoNumber = -1;
// Both sentinels are negative, so they cannot clash with the fixed numbers 1 and 2 used in the
// tables. kDeviceErrorNumber is replaced by the caller's deviceError.
inline constexpr int kDeviceErrorNumber = -2;

struct ReasonRow {
  int code;
  TextId text;
  int number;
};

constexpr std::array kConfigReadReasons = {
    ReasonRow{kReadCannotOpen, TextId::kFailedToOpenFile, kNoNumber},
    ReasonRow{kReadFailed, TextId::kFailedToReadFile, kNoNumber},
    ReasonRow{kReadNotAccepted, TextId::kIllegalDataCode, 1},
    ReasonRow{kReadBadImage, TextId::kIllegalDataCode, 2},
    ReasonRow{kReadInternalError, TextId::kInternalError, kNoNumber},
    ReasonRow{kReadPortFailed, TextId::kFailedToInitPort, kNoNumber},
    ReasonRow{kReadCommFailed, TextId::kFailedToCommunicate, kNoNumber},
};

constexpr std::array kConfigWriteReasons = {
    ReasonRow{kWriteCannotCreate, TextId::kFailedToOpenFile, kNoNumber},
    ReasonRow{kWriteFailed, TextId::kFailedToWriteFile, kNoNumber},
    ReasonRow{kWriteNothing, TextId::kInternalError, kNoNumber},
    ReasonRow{kWritePortFailed, TextId::kFailedToInitPort, kNoNumber},
    ReasonRow{kWriteCommFailed, TextId::kFailedToCommunicate, kNoNumber},
    ReasonRow{kWriteDeviceError, TextId::kDeviceErrorCode, kDeviceErrorNumber},
    ReasonRow{kWriteNotAccepted, TextId::kIllegalDataCode, 1},
    ReasonRow{kWriteBadImage, TextId::kIllegalDataCode, 2},
    ReasonRow{kWriteDeclined, TextId::kDownloadDeclined, kNoNumber},
    ReasonRow{kWriteBackupFailed, TextId::kBackupFailed, kNoNumber},
    ReasonRow{kWriteVerifyFailed, TextId::kVerifyFailed, kNoNumber},
};

constexpr std::array kTrendReadReasons = {
    ReasonRow{trend::kReadPortFailed, TextId::kFailedToInitPort, kNoNumber},
    ReasonRow{trend::kReadCommFailed, TextId::kFailedToCommunicate, kNoNumber},
    ReasonRow{trend::kReadUnsupported, TextId::kUnsupportedDevice, kNoNumber},
    ReasonRow{trend::kReadIllegalData, TextId::kIllegalData, kNoNumber},
};

constexpr std::array kTrendWriteReasons = {
    ReasonRow{trend::kWriteCannotOpen, TextId::kFailedToOpenFile, kNoNumber},
    ReasonRow{trend::kWriteFailed, TextId::kFailedToWriteFile, kNoNumber},
    ReasonRow{trend::kWriteIllegalData, TextId::kIllegalData, kNoNumber},
};

// Two constants renumbered onto one value would make a row unreachable.
template <std::size_t N>
constexpr bool DistinctFailures(const std::array<ReasonRow, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    // A zero or positive code fails the check, so every listed code is negative.
    if (rows[i].code >= 0) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (rows[i].code == rows[j].code) return false;
    }
  }
  return true;
}
static_assert(DistinctFailures(kConfigReadReasons));
static_assert(DistinctFailures(kConfigWriteReasons));
static_assert(DistinctFailures(kTrendReadReasons));
static_assert(DistinctFailures(kTrendWriteReasons));

std::span<const ReasonRow> Table(Procedure procedure) {
  switch (procedure) {
    case Procedure::kConfigRead:
      return kConfigReadReasons;
    case Procedure::kConfigWrite:
      return kConfigWriteReasons;
    case Procedure::kTrendRead:
      return kTrendReadReasons;
    case Procedure::kTrendWrite:
      return kTrendWriteReasons;
  }
  // This is reached only for a value outside the listed enumerators. The empty span makes Find
  // return null, so ReasonText returns "".
  return {};
}

const ReasonRow* Find(Procedure procedure, int code) {
  const std::span<const ReasonRow> table = Table(procedure);
  // The search is linear and takes the first match. The static_asserts above ensure there is at
  // most one match.
  const auto row = std::find_if(table.begin(), table.end(), [code](const ReasonRow& r) { return r.code == code; });
  return row == table.end() ? nullptr : &*row;
}

}  // namespace

std::string_view Text(TextId id) {
  for (const TextEntry& entry : kStringTable) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

std::vector<TextId> TextIds() {
  std::vector<TextId> ids;
  ids.reserve(kStringTable.size());
  for (const TextEntry& entry : kStringTable) ids.push_back(entry.id);
  return ids;
}

TextId FirstLine(Procedure procedure) {
  // Both read procedures start with "Failed to read"; the two write procedures start with "Failed
  // to write".
  return procedure == Procedure::kConfigRead || procedure == Procedure::kTrendRead ? TextId::kFailedToRead
                                                                                   : TextId::kFailedToWrite;
}

std::string ReasonText(Procedure procedure, int code, int deviceError) {
  return ReasonText(procedure, code, deviceError, [](TextId id) { return std::string(Text(id)); });
}

std::string ReasonText(Procedure procedure, int code, int deviceError, const std::function<std::string(TextId)>& text) {
  const ReasonRow* row = Find(procedure, code);
  if (row == nullptr) return {};
  // A text without a number is returned untouched and not passed through Format, so a '%' in a
  // translated text is left as it is.
  if (row->number == kNoNumber) return text(row->text);
  // For example, kWriteDeviceError with deviceError 7 gives "Device error (Error code: 07)".
  // kWriteBadImage ignores deviceError and always gives "... 02".
  const int number = row->number == kDeviceErrorNumber ? deviceError : row->number;
  return Format(text(row->text), number);
}

bool IsPortFailure(Procedure procedure, int code) {
  const ReasonRow* row = Find(procedure, code);
  // The code is classified by the text its row names, so any row pointing at kFailedToInitPort
  // counts, whichever procedure's table it is in.
  return row != nullptr && row->text == TextId::kFailedToInitPort;
}

bool IsCommFailure(Procedure procedure, int code) {
  const ReasonRow* row = Find(procedure, code);
  return row != nullptr && row->text == TextId::kFailedToCommunicate;
}

std::string FailureMessage(TextId firstLine, const std::string& reason) {
  // The reason goes in through %s, so any '%' in it is copied rather than interpreted. For
  // example, kFailedToWrite with "Failed to open file" gives "Failed to write\nFailed to open
  // file".
  return Format("%s\n%s", std::string(Text(firstLine)).c_str(), reason.c_str());
}

}  // namespace krt::messages
