/*
 * Turns Shift-JIS CSV text into a file's bytes, passing it through unchanged for Shift-JIS or
 * converting it after the byte-order mark for UTF-8, and maps each encoding to and from its name.
 */
#include "base/csv_encoding.hpp"

#include "base/shift_jis.hpp"

namespace krt {

std::string EncodeCsv(std::string_view shiftJisText, CsvEncoding encoding) {
  if (encoding == CsvEncoding::kShiftJis) return std::string(shiftJisText);
  return std::string(kUtf8ByteOrderMark) + ShiftJisToUtf8(shiftJisText);
}

bool EncodesExactly(std::string_view shiftJisText, CsvEncoding encoding) {
  return encoding == CsvEncoding::kShiftJis || ShiftJisToUtf8Exactly(shiftJisText).has_value();
}

std::string_view CsvEncodingName(CsvEncoding encoding) {
  // Any value other than kUtf8 is named "sjis".
  return encoding == CsvEncoding::kUtf8 ? "utf-8" : "sjis";
}

std::optional<CsvEncoding> CsvEncodingByName(std::string_view name) {
  if (name == "sjis") return CsvEncoding::kShiftJis;
  if (name == "utf-8") return CsvEncoding::kUtf8;
  return std::nullopt;
}

}  // namespace krt
