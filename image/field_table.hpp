/*
 * Holds the image's field table as one compile-time array: each entry gives a field's name,
 * offset, kind, element count, the blocks it belongs to, its numeric defaults, an optional text
 * default and, for fields that repeat once per record, the repeat count and stride. Entries tagged
 * with the none block mark reserved gaps, and prg_indicator carries two block tags at once.
 * FieldOffset scans the array during compilation, and the two static checks tie the record arrays
 * to the fixed offsets that follow them, so moving a record size or count without moving its
 * neighbours fails the build.
 */
#pragma once
// The field table of the configuration image: every field by name, offset,
// kind and default. Code that reads a field names it here; FieldOffset
// resolves the name while compiling, so a misspelt name does not compile.

#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "image/image_layout.hpp"

namespace krt::image {
namespace field_table {

using K = FieldKind;
namespace b = block;

// Short aliases keep the record entries on one line each: kUp is where the first UserParam record
// starts, kUr the first UserParamRange record, and kRecs the number of records of each kind.
constexpr std::size_t kUp = kOffUserParams;
constexpr std::size_t kUr = kOffUserParamRanges;
constexpr std::size_t kRecs = kUserParamCount;

// name, offset, kind, count, blocks, defaults, text default, repeat, stride
inline constexpr Field kFields[] = {
    // Header.
    {"magic", 0, K::kU32, 1, b::kHeader, {static_cast<std::int32_t>(kMagic)}},
    {"header_length", 4, K::kU16, 1, b::kHeader, {32}},
    {"model_code", 6, K::kU16, 1, b::kHeader, {}},
    {"format_major", 8, K::kI16, 1, b::kHeader, {3}},
    {"format_minor", 10, K::kI16, 1, b::kHeader, {2}},
    {"lcd_major", 12, K::kI16, 1, b::kHeader, {0}},
    {"lcd_minor", 14, K::kI16, 1, b::kHeader, {0}},
    {"header_reserved", 16, K::kU8, 16, b::kHeader, {}},

    // Display and operation settings.
    {"legacy_mv_symbol", 32, K::kI16, 4, b::kBase, {2, 3, 2, 3}},
    {"backlight", 40, K::kI16, 1, b::kBase, {4}},
    {"screen_saver", 42, K::kU8, 1, b::kBase, {0}},
    {"digital_color", 43, K::kU8, 10, b::kBase, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    {"bargraph_color",
     53,
     K::kU8,
     14,
     b::kBase,
     {250, 249, 251, 250, 249, 251, 253, 111, 201, 253, 111, 201, 254, 254}},
    {"reserved_67", 67, K::kU8, 1, b::kNone, {}},
    {"storing_interval", 68, K::kI16, 1, b::kBase, {10}},
    {"trend_channel", 70, K::kI16, 8, b::kBase, {1, 3, 5, 0, 2, 4, 6, 0}},
    {"trend_color", 86, K::kU8, 8, b::kBase, {249, 251, 250, 254, 249, 251, 250, 254}},
    {"loop_display", 94, K::kI16, 2, b::kBase, {1, 2}},
    {"loop_variables", 98, K::kI16, 1, b::kBase, {0}},
    {"scale_divisions", 100, K::kI16, 1, b::kBase, {10}},
    {"percent_decimals", 102, K::kI16, 1, b::kBase, {1}},
    {"alarm_blinking", 104, K::kI16, 1, b::kBase, {1}},
    {"trend_recording", 106, K::kI16, 1, b::kBase, {1}},
    {"touch_tone", 108, K::kI16, 1, b::kBase, {1}},
    {"home_view", kOffHomeView, K::kI16, 1, b::kBase, {0}},
    {"home_loop", kOffHomeLoop, K::kU8, 1, b::kBase, {1}},
    {"reserved_113", 113, K::kU8, 1, b::kNone, {}},
    {"view_enable", 114, K::kI16, 4, b::kBase, {1, 1, 1, 1}},

    // Communication.
    {"node_address", 122, K::kU8, 1, b::kCommunication, {1}},
    {"reserved_123", 123, K::kU8, 1, b::kNone, {}},
    {"baud_code", 124, K::kI16, 1, b::kCommunication, {3}},
    {"comm_byte_126", 126, K::kU8, 1, b::kCommunication, {0}},
    {"reserved_127", 127, K::kU8, 1, b::kNone, {}},
    {"parity_code", 128, K::kI16, 1, b::kCommunication, {2}},
    {"comm_word_130", 130, K::kI16, 1, b::kCommunication, {0}},
    {"ip_address", 132, K::kU8, 4, b::kCommunication, {192, 168, 0, 1}},
    {"subnet_mask", 136, K::kU8, 4, b::kCommunication, {255, 255, 255, 0}},
    {"default_gateway", 140, K::kU8, 4, b::kCommunication, {0, 0, 0, 0}},
    {"tcp_port", 144, K::kU16, 1, b::kCommunication, {502}},
    {"linger_time", 146, K::kU16, 1, b::kCommunication, {180}},

    // MV symbols and unit modes.
    {"mv_symbol", 148, K::kI16, 4, b::kSymbol, {2, 3, 2, 3}},
    {"unit_mode", 156, K::kI16, 2, b::kSymbol, {0, 0}},

    // Pulse-calculation screen.
    {"pulse_color", 160, K::kU8, 10, b::kPulse, {255, 255, 255, 251, 249, 255, 247, 254, 251, 249}},
    {"pulse_view_enable", 170, K::kI16, 1, b::kPulse, {1}},
    {"pulse_home_view", 172, K::kI16, 1, b::kPulse, {0}},
    {"pulse_switch_color", 174, K::kU8, 6, b::kPulse, {247, 254, 247, 254, 247, 254}},
    {"reserved_180", 180, K::kU8, 3, b::kNone, {252, 252, 252}},
    {"pulse_show", 183, K::kU8, 10, b::kPulse, {}},
    {"reserved_193", 193, K::kU8, 7, b::kNone, {}},

    // Mixing-control screen.
    {"mixing_color", 200, K::kU8, 10, b::kMixing, {255, 255, 255, 255, 247, 254, 254, 254, 254, 254}},
    {"mixing_view_enable", 210, K::kI16, 1, b::kMixing, {1}},
    {"mixing_home_view", 212, K::kI16, 1, b::kMixing, {0}},
    {"mixing_show", 214, K::kU8, 10, b::kMixing, {}},
    {"reserved_224", 224, K::kU8, 16, b::kNone, {}},

    // Totaliser screen.
    {"totaliser_color", 240, K::kU8, 10, b::kTotaliser, {255, 255, 255, 255, 247, 254, 0, 0, 247, 254}},
    {"totaliser_view_enable", 250, K::kI16, 1, b::kTotaliser, {1}},
    {"totaliser_home_view", 252, K::kI16, 1, b::kTotaliser, {0}},
    {"totaliser_switch_color", 254, K::kU8, 6, b::kTotaliser, {247, 254, 247, 254, 247, 254}},
    {"totaliser_show", 260, K::kU8, 10, b::kTotaliser, {}},
    {"reserved_270", 270, K::kU8, 18, b::kNone, {}},

    // The user's parameter table: 40 UserParam records.
    {"user_params.enabled", kUp + 0, K::kU8, 1, b::kParameterTable, {0}, {}, kRecs, kUserParamSize},
    {"user_params.group_no", kUp + 1, K::kU8, 1, b::kParameterTable, {0}, {}, kRecs, kUserParamSize},
    {"user_params.item_no", kUp + 2, K::kU8, 1, b::kParameterTable, {0}, {}, kRecs, kUserParamSize},
    {"user_params.name", kUp + 3, K::kText, 11, b::kParameterTable, {}, "Name", kRecs, kUserParamSize},
    {"user_params.data_hi", kUp + 14, K::kI16, 1, b::kParameterTable, {10000}, {}, kRecs, kUserParamSize},
    {"user_params.data_lo", kUp + 16, K::kI16, 1, b::kParameterTable, {0}, {}, kRecs, kUserParamSize},
    {"user_params.data_decimals", kUp + 18, K::kI8, 1, b::kParameterTable, {2}, {}, kRecs, kUserParamSize},
    {"user_params.unit", kUp + 19, K::kText, 9, b::kParameterTable, {}, "Unit", kRecs, kUserParamSize},
    {"selected_loop_color", 1408, K::kU8, 1, b::kParameterTable, {2}},
    {"reserved_1409", 1409, K::kU8, 1, b::kNone, {}},
    {"language", 1410, K::kI16, 1, b::kLanguage, {0}},

    // 40 UserParamRange records, one for each UserParam.
    {"user_param_ranges.range_hi", kUr + 0, K::kI16, 1, b::kRange, {10000}, {}, kRecs, kUserParamRangeSize},
    {"user_param_ranges.range_lo", kUr + 2, K::kI16, 1, b::kRange, {0}, {}, kRecs, kUserParamRangeSize},
    {"user_param_ranges.range_decimals", kUr + 4, K::kI8, 1, b::kRange, {2}, {}, kRecs, kUserParamRangeSize},
    {"user_param_ranges.reserved", kUr + 5, K::kU8, 1, b::kNone, {}, {}, kRecs, kUserParamRangeSize},

    // Key settings.
    {"user_table_view_enable", 1652, K::kI16, 1, b::kKey, {1}},
    {"prg_indicator", kOffPrgIndicator, K::kI16, 1, b::kKey | b::kPrg, {1}},
    {"numeric_key_enable", 1656, K::kI16, 4, b::kKey, {1, 1, 1, 1}},
    {"reserved_1664", 1664, K::kU8, 384, b::kNone, {}},
};

// The UserParam records must end exactly where selected_loop_color sits at 1408; a larger record
// size or count would overlap it and stop the build here.
static_assert(kUp + kRecs * kUserParamSize == 1408);
// Likewise the UserParamRange records must end at 1652, where user_table_view_enable begins.
static_assert(kUr + kRecs * kUserParamRangeSize == 1652);

}  // namespace field_table

using field_table::kFields;

// Offset of element `element` of the field `name` (for a record field, in
// the first record). Evaluated while compiling: an unknown name or an element
// beyond the field is a compile error.
consteval std::size_t FieldOffset(std::string_view name, std::size_t element = 0) {
  // A plain linear scan is enough because it runs only while compiling; with a duplicate name the
  // earlier entry would win.
  for (const Field& f : kFields) {
    // Names compare exactly, case included, and a record field is found by its dotted name such as
    // user_params.name.
    if (f.name != name) continue;
    // The bound is the element count inside one entry, not the record index: user_params.name has
    // 11 elements, so element 11 is refused even though 40 records exist. Throwing inside a
    // consteval function turns the refusal into a compile error.
    if (element >= f.count) throw std::out_of_range("element beyond the field");
    // Elements are laid end to end at the kind's width, so element 2 of trend_channel, an I16
    // field at 70, lies at 70 plus twice the I16 width. For a record field the result is in the
    // first record; reaching record n needs n times the stride added on top.
    return f.offset + KindWidth(f.kind) * element;
  }
  // Reached only when no entry matched the name at all.
  throw std::invalid_argument("no field of that name");
}

}  // namespace krt::image
