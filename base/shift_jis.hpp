#pragma once
// Shift-JIS (code page 932) texts of the device, as UTF-8 for display.

#include <optional>
#include <string>
#include <string_view>

namespace krt {

// The UTF-8 form of `text`. A byte sequence that is not Shift-JIS becomes
// U+FFFD and the conversion goes on after it, so a damaged name still shows.
std::string ShiftJisToUtf8(std::string_view text);

// The same for one line of a terminal or a table cell: control characters,
// which would end the line, move the cursor or recolour a terminal, become
// U+FFFD as well.
std::string ShiftJisForDisplay(std::string_view text);

// The UTF-8 form only when every byte of `text` is Shift-JIS.
std::optional<std::string> ShiftJisToUtf8Exactly(std::string_view text);

}  // namespace krt
