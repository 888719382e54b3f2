#pragma once
// Shift-JIS (code page 932) bytes of a UTF-8 text, made by glibc's iconv so
// that the byte strings in the sources are checked by an independent encoder.

#include <string>
#include <string_view>

namespace krt::test {

// Throws std::runtime_error when the text has no CP932 form.
std::string Sjis(std::u8string_view utf8);
// The UTF-8 form of CP932 bytes, by the same iconv; throws on a byte
// sequence that is not CP932.
std::string Utf8FromSjis(std::string_view sjis);

}  // namespace krt::test
