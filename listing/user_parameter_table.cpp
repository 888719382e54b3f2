// The user's parameter table: a header line and one line per entry, with
// the range columns in the formats that carry ranges.

#include <initializer_list>

#include "image/field_table.hpp"
#include "listing/listing.hpp"
#include "listing/sections.hpp"

namespace krt::listing {

namespace {

using image::FieldOffset;

constexpr std::size_t kNameWidth = 11;
constexpr std::size_t kUnitWidth = 9;

constexpr std::string_view kShortHeader =
    "User's parameter table,Setting,Parameter,GROUP,ITEM,DATA Hi limit,DATA Lo limit,DATA decimal place,"
    "DATA engineering unit\n";
constexpr std::string_view kRangeHeader =
    "User's parameter table,Setting,Parameter,GROUP,ITEM,Range Hi limit,Range Lo limit,Decimal place,"
    "Engineering unit,DATA Hi limit,DATA Lo limit,DATA decimal place\n";

// "a,b,c"
void AppendNumbers(std::string& out, std::initializer_list<int> values) {
  bool first = true;
  for (int v : values) {
    if (!first) out.push_back(',');
    AppendDecimal(out, v);
    first = false;
  }
}

}  // namespace

void WriteUserParameterTable(ByteView working, std::string& out) {
  const int major = FormatMajor(working);
  if (major < 3) return;
  const int minor = FormatMinor(working);
  const bool withRanges = !(major == 3 && (minor == 0 || minor == 1));

  out.append(withRanges ? kRangeHeader : kShortHeader);
  for (std::size_t k = 0; k < image::kUserParamCount; ++k) {
    // Record k's fields lie k strides past the first record's.
    const std::size_t entry = image::kUserParamSize * k;
    const std::string_view setting =
        LookupChoice(choices::kEnable, U8(working, FieldOffset("user_params.enabled") + entry)).value_or(labels::kNull);
    // Names and units stop at their NUL and never run past their field.
    const std::string_view name = TextField(working, FieldOffset("user_params.name") + entry, kNameWidth);
    const std::string_view unit = TextField(working, FieldOffset("user_params.unit") + entry, kUnitWidth);
    const int dataHi = LeI16(working, FieldOffset("user_params.data_hi") + entry);
    const int dataLo = LeI16(working, FieldOffset("user_params.data_lo") + entry);
    const int dataDecimals = I8(working, FieldOffset("user_params.data_decimals") + entry);

    out.push_back(',');
    out.append(setting);
    out.push_back(',');
    out.append(name);
    out.push_back(',');
    AppendDecimal(out, U8(working, FieldOffset("user_params.group_no") + entry), 2);
    out.push_back(',');
    AppendDecimal(out, U8(working, FieldOffset("user_params.item_no") + entry), 2);
    out.push_back(',');
    if (withRanges) {
      const std::size_t range = image::kUserParamRangeSize * k;
      AppendNumbers(out, {LeI16(working, FieldOffset("user_param_ranges.range_hi") + range),
                          LeI16(working, FieldOffset("user_param_ranges.range_lo") + range),
                          I8(working, FieldOffset("user_param_ranges.range_decimals") + range)});
      out.push_back(',');
      out.append(unit);
      out.push_back(',');
      AppendNumbers(out, {dataHi, dataLo, dataDecimals});
    } else {
      AppendNumbers(out, {dataHi, dataLo, dataDecimals});
      out.push_back(',');
      out.append(unit);
    }
    out.push_back('\n');
  }
}

}  // namespace krt::listing
