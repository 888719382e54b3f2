// The extra LCD screen of the flow-family models: its colours and its
// show/hide flags, one variant per screen block.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/field_table.hpp"
#include "listing/listing.hpp"
#include "listing/sections.hpp"

namespace krt::listing {

using image::FieldOffset;
namespace {

// Japanese pieces in Shift-JIS; trail bytes may be 0x5C, so they stay escaped.
constexpr std::string_view kInstant = "\x8f\x75\x8e\x9e\x92\x6c";                 // 瞬時値
constexpr std::string_view kTotal = "\x90\xcf\x8e\x5a\x92\x6c";                   // 積算値
constexpr std::string_view kStatus = "\x83\x58\x83\x65\x81\x5b\x83\x5e\x83\x58";  // ステータス
constexpr std::string_view kRelease = "\x89\xf0\x8f\x9c";                         // 解除
constexpr std::string_view kBatchEndValue =
    "\x83\x6f\x83\x62\x83\x60\x83\x47\x83\x93\x83\x68\x92\x6c";                               // バッチエンド値
constexpr std::string_view kTotalReset = "\x90\xcf\x8e\x5a\x83\x8a\x83\x5a\x83\x62\x83\x67";  // 積算リセット
constexpr std::string_view kPreBatchReached =
    "\x83\x76\x83\x8a\x83\x6f\x83\x62\x83\x60\x93\x9e\x92\x42";  // プリバッチ到達
constexpr std::string_view kBatchEndReached =
    "\x83\x6f\x83\x62\x83\x60\x83\x47\x83\x93\x83\x68\x93\x9e\x92\x42";  // バッチエンド到達
constexpr std::string_view kSwitch1 = "\x93\xe0\x95\x94\x83\x58\x83\x43\x83\x62\x83\x60\x82\x50";  // 内部スイッチ１
constexpr std::string_view kSwitch2 = "\x93\xe0\x95\x94\x83\x58\x83\x43\x83\x62\x83\x60\x82\x51";  // 内部スイッチ２
constexpr std::string_view kSwitch3 = "\x93\xe0\x95\x94\x83\x58\x83\x43\x83\x62\x83\x60\x82\x52";  // 内部スイッチ３
constexpr std::string_view kDeviation = "\x90\xcf\x8e\x5a\x95\xce\x8d\xb7";                        // 積算偏差
constexpr std::string_view kRatio = "\x94\xe4\x97\xa6";                                            // 比率
constexpr std::string_view kInstantSelect = "\x8f\x75\x8e\x9e\x92\x6c\x91\x49\x91\xf0";            // 瞬時値選択
constexpr std::string_view kTotalSelect = "\x90\xcf\x8e\x5a\x92\x6c\x91\x49\x91\xf0";              // 積算値選択
// These four carry their own parentheses, so a row such as {kInstantSelect, kMeasuredFlow} joins
// them straight onto the selection label with no separator.
constexpr std::string_view kMeasuredFlow = "(\x91\xaa\x92\xe8\x97\xac\x97\xca)";                   // (測定流量)
constexpr std::string_view kSetFlow = "(\x90\xdd\x92\xe8\x97\xac\x97\xca)";                        // (設定流量)
constexpr std::string_view kTotalising = "(\x90\xcf\x8e\x5a)";                                     // (積算)
constexpr std::string_view kGrandTotal = "(\x83\x67\x81\x5b\x83\x5e\x83\x8b)";                     // (トータル)
constexpr std::string_view kMvValueShown = "MV\x92\x6c\x95\x5c\x8e\xa6";                           // MV値表示

// kF1 and kF2 end in an apostrophe with no space, so in a row such as {kF1, kInstant} kInstant's
// bytes follow the apostrophe directly.
constexpr std::string_view kF1 = "F1'";
constexpr std::string_view kF2 = "F2'";
// The leading space is the only separator: the row {kTotal, kNormal} becomes kTotal's bytes
// followed by " Normal", since WriteRows joins pieces with nothing between them.
constexpr std::string_view kNormal = " Normal";
// kOff and kOn have no leading space, so a switch row such as {kSwitch1, kStatus, kOff} ends with
// "OFF" placed directly after the Shift-JIS bytes.
constexpr std::string_view kOff = "OFF";
constexpr std::string_view kOn = "ON";

// Picks how a row's byte is shown: kColour as the 1-based colour number from ColourText,
// kDisplayFlag as the text looked up in choices::kDisplayFlag.
enum class Data { kColour, kDisplayFlag };

// A group label on the first row of each of the two groups, "" after it.
struct Row {
  std::string_view group;
  // Up to three pieces, joined with no separator into the item column; unused trailing slots are
  // empty views and add nothing, so {kTotal} yields kTotal alone.
  std::array<std::string_view, 3> item;
  // Byte offset into the working image as given by FieldOffset; because the tables are constexpr,
  // every offset is fixed at compile time and must fit in 16 bits for the braced initialisers to
  // compile.
  std::uint16_t offset;
  // Chooses the value form in WriteRows; in every table all colour rows come before all flag rows,
  // matching the two group labels.
  Data data;
};

constexpr std::string_view kPulseColourGroup =
    "\x83\x70\x83\x8b\x83\x58\x89\x89\x8e\x5a\x95\x5c\x8e\xa6\x95\x5c\x8e\xa6\x90\x46";  // パルス演算表示表示色
constexpr std::string_view kPulseFlagGroup =
    "\x83\x6f\x83\x62\x83\x60\x8b\x40\x94\x5c\x95\x5c\x8e\xa6\x89\xe6\x96\xca";  // バッチ機能表示画面
constexpr std::string_view kMixingColourGroup =
    "\x8d\xac\x8d\x87\x92\xb2\x90\xdf\x8b\x40\x94\x5c\x95\x5c\x8e\xa6\x89\xe6\x96\xca\x95\x5c\x8e\xa6\x90\x46";  // 混合調節機能表示画面表示色
constexpr std::string_view kMixingFlagGroup =
    "\x8d\xac\x8d\x87\x92\xb2\x90\xdf\x8b\x40\x94\x5c\x95\x5c\x8e\xa6\x89\xe6\x96\xca";  // 混合調節機能表示画面
constexpr std::string_view kTotaliserColourGroup =
    "\x90\xcf\x8e\x5a\x8b\x40\x94\x5c\x95\x5c\x8e\xa6\x89\xe6\x96\xca\x95\x5c\x8e\xa6\x90\x46";  // 積算機能表示画面表示色
constexpr std::string_view kTotaliserFlagGroup =
    "\x90\xcf\x8e\x5a\x8b\x40\x94\x5c\x95\x5c\x8e\xa6\x89\xe6\x96\xca";  // 積算機能表示画面

// Pulse variant: ten pulse_color entries (indices 0 to 9), six pulse_switch_color entries for the
// three internal switches in OFF/ON pairs, then ten pulse_show flags, where each switch has one
// flag row and no OFF/ON split.
constexpr Row kPulseRows[] = {
    {kPulseColourGroup, {kF1, kInstant}, FieldOffset("pulse_color"), Data::kColour},
    {"", {kF2, kInstant}, FieldOffset("pulse_color", 1), Data::kColour},
    {"", {kTotal, kNormal}, FieldOffset("pulse_color", 2), Data::kColour},
    {"", {kTotal, kPreBatchReached}, FieldOffset("pulse_color", 3), Data::kColour},
    {"", {kTotal, kBatchEndReached}, FieldOffset("pulse_color", 4), Data::kColour},
    {"", {kBatchEndValue}, FieldOffset("pulse_color", 5), Data::kColour},
    {"", {kTotalReset, kStatus}, FieldOffset("pulse_color", 6), Data::kColour},
    {"", {kTotalReset, kRelease, kStatus}, FieldOffset("pulse_color", 7), Data::kColour},
    {"", {kPreBatchReached, kStatus}, FieldOffset("pulse_color", 8), Data::kColour},
    {"", {kBatchEndReached, kStatus}, FieldOffset("pulse_color", 9), Data::kColour},
    {"", {kSwitch1, kStatus, kOff}, FieldOffset("pulse_switch_color"), Data::kColour},
    {"", {kSwitch1, kStatus, kOn}, FieldOffset("pulse_switch_color", 1), Data::kColour},
    {"", {kSwitch2, kStatus, kOff}, FieldOffset("pulse_switch_color", 2), Data::kColour},
    {"", {kSwitch2, kStatus, kOn}, FieldOffset("pulse_switch_color", 3), Data::kColour},
    {"", {kSwitch3, kStatus, kOff}, FieldOffset("pulse_switch_color", 4), Data::kColour},
    {"", {kSwitch3, kStatus, kOn}, FieldOffset("pulse_switch_color", 5), Data::kColour},
    {kPulseFlagGroup, {kF1, kInstant}, FieldOffset("pulse_show"), Data::kDisplayFlag},
    {"", {kF2, kInstant}, FieldOffset("pulse_show", 1), Data::kDisplayFlag},
    {"", {kTotal}, FieldOffset("pulse_show", 2), Data::kDisplayFlag},
    {"", {kBatchEndValue}, FieldOffset("pulse_show", 3), Data::kDisplayFlag},
    {"", {kTotalReset, kStatus}, FieldOffset("pulse_show", 4), Data::kDisplayFlag},
    {"", {kPreBatchReached, kStatus}, FieldOffset("pulse_show", 5), Data::kDisplayFlag},
    {"", {kBatchEndReached, kStatus}, FieldOffset("pulse_show", 6), Data::kDisplayFlag},
    {"", {kSwitch1, kStatus}, FieldOffset("pulse_show", 7), Data::kDisplayFlag},
    {"", {kSwitch2, kStatus}, FieldOffset("pulse_show", 8), Data::kDisplayFlag},
    {"", {kSwitch3, kStatus}, FieldOffset("pulse_show", 9), Data::kDisplayFlag},
};

// Mixing variant: ten mixing_color entries and eight mixing_show flags, with no internal-switch
// rows; the colour group splits each selection into its two choices, while the flag group lists
// each selection once.
constexpr Row kMixingRows[] = {
    {kMixingColourGroup, {kInstant}, FieldOffset("mixing_color"), Data::kColour},
    {"", {kDeviation}, FieldOffset("mixing_color", 1), Data::kColour},
    {"", {kRatio}, FieldOffset("mixing_color", 2), Data::kColour},
    {"", {kTotal}, FieldOffset("mixing_color", 3), Data::kColour},
    {"", {kTotalReset, kStatus}, FieldOffset("mixing_color", 4), Data::kColour},
    {"", {kTotalReset, kRelease, kStatus}, FieldOffset("mixing_color", 5), Data::kColour},
    {"", {kInstantSelect, kMeasuredFlow}, FieldOffset("mixing_color", 6), Data::kColour},
    {"", {kInstantSelect, kSetFlow}, FieldOffset("mixing_color", 7), Data::kColour},
    {"", {kTotalSelect, kTotalising}, FieldOffset("mixing_color", 8), Data::kColour},
    {"", {kTotalSelect, kGrandTotal}, FieldOffset("mixing_color", 9), Data::kColour},
    {kMixingFlagGroup, {kInstant}, FieldOffset("mixing_show"), Data::kDisplayFlag},
    {"", {kDeviation}, FieldOffset("mixing_show", 1), Data::kDisplayFlag},
    {"", {kRatio}, FieldOffset("mixing_show", 2), Data::kDisplayFlag},
    {"", {kTotal}, FieldOffset("mixing_show", 3), Data::kDisplayFlag},
    {"", {kTotalReset, kStatus}, FieldOffset("mixing_show", 4), Data::kDisplayFlag},
    {"", {kInstantSelect}, FieldOffset("mixing_show", 5), Data::kDisplayFlag},
    {"", {kTotalSelect}, FieldOffset("mixing_show", 6), Data::kDisplayFlag},
    {"", {kMvValueShown}, FieldOffset("mixing_show", 7), Data::kDisplayFlag},
};

// Bytes 243, 246, 247, 263 and 265 carry codes the device leaves unlabelled.
constexpr Row kTotaliserRows[] = {
    {kTotaliserColourGroup, {kF1, kInstant}, FieldOffset("totaliser_color"), Data::kColour},
    {"", {kF2, kInstant}, FieldOffset("totaliser_color", 1), Data::kColour},
    {"", {kTotal, kNormal}, FieldOffset("totaliser_color", 2), Data::kColour},
    {"", {kTotalReset, kStatus}, FieldOffset("totaliser_color", 4), Data::kColour},
    {"", {kTotalReset, kRelease, kStatus}, FieldOffset("totaliser_color", 5), Data::kColour},
    {"", {kTotalSelect, kTotalising}, FieldOffset("totaliser_color", 8), Data::kColour},
    {"", {kTotalSelect, kGrandTotal}, FieldOffset("totaliser_color", 9), Data::kColour},
    {"", {kSwitch1, kStatus, kOff}, FieldOffset("totaliser_switch_color"), Data::kColour},
    {"", {kSwitch1, kStatus, kOn}, FieldOffset("totaliser_switch_color", 1), Data::kColour},
    {"", {kSwitch2, kStatus, kOff}, FieldOffset("totaliser_switch_color", 2), Data::kColour},
    {"", {kSwitch2, kStatus, kOn}, FieldOffset("totaliser_switch_color", 3), Data::kColour},
    {"", {kSwitch3, kStatus, kOff}, FieldOffset("totaliser_switch_color", 4), Data::kColour},
    {"", {kSwitch3, kStatus, kOn}, FieldOffset("totaliser_switch_color", 5), Data::kColour},
    {kTotaliserFlagGroup, {kF1, kInstant}, FieldOffset("totaliser_show"), Data::kDisplayFlag},
    {"", {kF2, kInstant}, FieldOffset("totaliser_show", 1), Data::kDisplayFlag},
    {"", {kTotal}, FieldOffset("totaliser_show", 2), Data::kDisplayFlag},
    {"", {kTotalReset, kStatus}, FieldOffset("totaliser_show", 4), Data::kDisplayFlag},
    {"", {kTotalSelect}, FieldOffset("totaliser_show", 6), Data::kDisplayFlag},
    {"", {kSwitch1, kStatus}, FieldOffset("totaliser_show", 7), Data::kDisplayFlag},
    {"", {kSwitch2, kStatus}, FieldOffset("totaliser_show", 8), Data::kDisplayFlag},
    {"", {kSwitch3, kStatus}, FieldOffset("totaliser_show", 9), Data::kDisplayFlag},
};

// Emits one row per table entry in table order, so each variant's colour group is written before
// its flag group; it reads only the bytes the rows name and keeps nothing between calls.
void WriteRows(ByteView working, std::span<const Row> rows, RowSink& out) {
  // One buffer is reused for every row, keeping its capacity; the clear at the top of each
  // iteration stops one row's label from leaking into the next.
  std::string item;
  for (const Row& row : rows) {
    item.clear();
    for (std::string_view piece : row.item) item += piece;
    if (row.data == Data::kColour) {
      // ColourText maps the stored code to its position in the colour code table, so a byte
      // missing from that table shows as 1, the same as the table's first code.
      WriteRow(row.group, item, out, ColourText(working, row.offset));
    } else {
      // The flag is one byte matched against the first two kDisplayFlag pairs; a byte matching
      // neither key yields no text, which WriteRow writes as "(null)".
      WriteRow(row.group, item, out, LookupChoice(choices::kDisplayFlag, 2, U8(working, row.offset)));
    }
  }
}

}  // namespace

// Writes the colour and flag rows of at most one variant and begins no section of its own; an
// image outside the flow family, or one whose format minor and model code match none of the three
// variants, gets no rows.
void WriteFunctionScreens(ByteView working, RowSink& out) {
  // The three tests are mutually exclusive: pulse needs model 1200 with minor 0 or 2, mixing needs
  // minor 1 with model 1200 or minor 2 with model 2200, and totaliser needs minor 3 with any
  // model. The branch order therefore does not change the result; for example, minor 2 with model
  // 2200 fails the pulse test and takes the mixing table.
  if (PulseVariant(working)) {
    WriteRows(working, kPulseRows, out);
  } else if (MixingVariant(working)) {
    WriteRows(working, kMixingRows, out);
  } else if (TotaliserVariant(working)) {
    WriteRows(working, kTotaliserRows, out);
  }
}

}  // namespace krt::listing
