#pragma once
// Shift-JIS (code page 932) texts of the device, as UTF-8 for display.

#include <string>
#include <string_view>

namespace krt {

// The UTF-8 form of `text`. A byte sequence that is not Shift-JIS becomes
// U+FFFD and the conversion goes on after it, so a damaged name still shows.
std::string ShiftJisToUtf8(std::string_view text);

}  // namespace krt
