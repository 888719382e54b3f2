// The user's parameter table: a header line and one line per entry, with
// the range columns in the formats that carry ranges.

#include <array>
#include <span>
#include <string>

#include "image/field_table.hpp"
#include "listing/listing.hpp"
#include "listing/row_sink.hpp"
#include "listing/sections.hpp"

namespace krt::listing {

namespace {

using image::FieldOffset;

// These are the byte widths of a record's name and unit. TextField reads up to the first NUL or
// this many bytes, whichever comes first.
constexpr std::size_t kNameWidth = 11;
constexpr std::size_t kUnitWidth = 9;

// The column titles after the group and the "Setting" item.
constexpr std::string_view kShortColumns[] = {
    "Parameter", "GROUP", "ITEM", "DATA Hi limit", "DATA Lo limit", "DATA decimal place", "DATA engineering unit"};
constexpr std::string_view kRangeColumns[] = {
    "Parameter",        "GROUP",         "ITEM",          "Range Hi limit",    "Range Lo limit", "Decimal place",
    "Engineering unit", "DATA Hi limit", "DATA Lo limit", "DATA decimal place"};

// Returns the decimal text of value, with minDigits handed on to AppendDecimal.
std::string Number(int value, int minDigits = 1) {
  std::string text;
  AppendDecimal(text, value, minDigits);
  return text;
}

}  // namespace

void WriteUserParameterTable(ByteView working, RowSink& out) {
  const int major = FormatMajor(working);
  // Formats below major 3 have no table, so nothing is emitted, not even the section or its column
  // row.
  if (major < 3) return;
  const int minor = FormatMinor(working);
  // Only formats 3.0 and 3.1 use the short layout; 3.2 and any major above 3 carry ranges. For
  // example, 3.1 yields 7 column titles and 4.0 yields 10.
  const bool withRanges = !(major == 3 && (minor == 0 || minor == 1));

  out.BeginSection(section_names::kUserParameterTable);
  // The column row takes the table label as its group and "Setting" as its item, so each entry's
  // setting value falls under "Setting".
  out.Emit(
      labels::kUserParameterTable, "Setting",
      withRanges ? std::span<const std::string_view>(kRangeColumns) : std::span<const std::string_view>(kShortColumns),
      RowKind::kTableColumns);
  // These strings live outside the loop because fields holds views into them, and the views must
  // stay valid until Emit returns.
  std::array<std::string, 3> numbers;  // group and item numbers, then the entry's own number
  std::array<std::string, 6> limits;
  // The widest row has 11 fields: setting, name and two numbers, then seven range-layout values.
  // The short layout fills 8.
  std::array<std::string_view, 11> fields;
  for (std::size_t k = 0; k < image::kUserParamCount; ++k) {
    // Record k's fields lie k strides past the first record's.
    const std::size_t entry = image::kUserParamSize * k;
    // An enable byte that is not in the choice list shows as labels::kNull.
    const std::string_view setting =
        LookupChoice(choices::kEnable, U8(working, FieldOffset("user_params.enabled") + entry)).value_or(labels::kNull);
    // Names and units stop at their NUL and never run past their field.
    const std::string_view name = TextField(working, FieldOffset("user_params.name") + entry, kNameWidth);
    const std::string_view unit = TextField(working, FieldOffset("user_params.unit") + entry, kUnitWidth);
    numbers[0] = Number(U8(working, FieldOffset("user_params.group_no") + entry), 2);
    numbers[1] = Number(U8(working, FieldOffset("user_params.item_no") + entry), 2);
    // Entries are numbered from 1, so record 0 is listed as 1.
    numbers[2] = Number(static_cast<int>(k) + 1);
    limits[0] = Number(LeI16(working, FieldOffset("user_params.data_hi") + entry));
    limits[1] = Number(LeI16(working, FieldOffset("user_params.data_lo") + entry));
    limits[2] = Number(I8(working, FieldOffset("user_params.data_decimals") + entry));
    std::size_t n = 0;
    fields[n++] = setting;
    fields[n++] = name;
    fields[n++] = numbers[0];
    fields[n++] = numbers[1];
    if (withRanges) {
      // Ranges sit in their own array with their own stride, indexed by the same k as the record.
      const std::size_t range = image::kUserParamRangeSize * k;
      limits[3] = Number(LeI16(working, FieldOffset("user_param_ranges.range_hi") + range));
      limits[4] = Number(LeI16(working, FieldOffset("user_param_ranges.range_lo") + range));
      limits[5] = Number(I8(working, FieldOffset("user_param_ranges.range_decimals") + range));
      fields[n++] = limits[3];
      fields[n++] = limits[4];
      fields[n++] = limits[5];
      // In the range layout the unit sits under "Engineering unit", before the data limits. In the
      // short layout it comes last, under "DATA engineering unit".
      fields[n++] = unit;
      fields[n++] = limits[0];
      fields[n++] = limits[1];
      fields[n++] = limits[2];
    } else {
      fields[n++] = limits[0];
      fields[n++] = limits[1];
      fields[n++] = limits[2];
      fields[n++] = unit;
    }
    // The blank group makes every entry a continuation of the table label. RowKind::kTableEntry
    // makes CsvSink drop the entry number, so each CSV line starts with a comma and then the
    // setting.
    out.Emit({}, numbers[2], std::span(fields.data(), n), RowKind::kTableEntry);
  }
}

}  // namespace krt::listing
