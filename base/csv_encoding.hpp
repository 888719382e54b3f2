#pragma once
// The character set a CSV file is written in. The listing and the short trend
// are made as Shift-JIS text; a UTF-8 file holds the same text after a
// byte-order mark, which is how spreadsheets outside Japan recognise UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace krt {

enum class CsvEncoding {
  kShiftJis,  // the text as it is made (code page 932), no byte-order mark
  kUtf8,      // EF BB BF, then the text converted to UTF-8
};

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The file's bytes for `shiftJisText` (line ends already CR LF) in `encoding`.
std::string EncodeCsv(std::string_view shiftJisText, CsvEncoding encoding);
// False when UTF-8 cannot carry every byte: a device text that is not
// Shift-JIS shows U+FFFD there, while a Shift-JIS file keeps its bytes.
bool EncodesExactly(std::string_view shiftJisText, CsvEncoding encoding);

// "sjis" and "utf-8", as the command line and the settings file write them.
std::string_view CsvEncodingName(CsvEncoding encoding);
std::optional<CsvEncoding> CsvEncodingByName(std::string_view name);

}  // namespace krt
