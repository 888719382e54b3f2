// The first section of every listing: the LCD operator screen's settings.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/field_table.hpp"
#include "listing/listing.hpp"
#include "listing/sections.hpp"

namespace krt::listing {
namespace {

using image::FieldOffset;

// Computed once because two sections read this word: the loop-variables row and the naming of the
// trend channels.
constexpr std::size_t kOffLoopVariables = FieldOffset("loop_variables");

// Every setting here is read as a signed 16-bit word through LeI16 at a byte offset into the
// working image.
std::int16_t Word(ByteView w, std::size_t offset) {
  return LeI16(w, offset);
}

// The stored word is looked up in `table`. `count` is passed along with it, so each caller gives
// the number of choices valid for that setting, such as 2 for the enable switches or 9 for the
// scale divisions.
void WriteChoiceRow(std::string_view group, std::string_view item, RowSink& out, std::span<const Choice> table,
                    std::size_t count, std::int32_t key) {
  WriteRow(group, item, out, LookupChoice(table, count, key));
}

void WriteColourRow(std::string_view group, std::string_view item, RowSink& out, ByteView w, std::size_t offset) {
  WriteRow(group, item, out, ColourText(w, offset));
}

// The first row of a group carries its label, the rows after it carry "".
std::string_view GroupLabel(std::string_view label, bool first) {
  return first ? label : std::string_view{};
}

// Writes four rows from four consecutive words at base, base+2, base+4 and base+6. Only the choice
// count changes with the format: 11 in the extended block, 4 in the legacy one.
void WriteMvSymbols(ByteView w, RowSink& out) {
  // Format 1.0 keeps the symbols in the legacy words and knows only O, C, OP, CL.
  const bool extended = ExtendedSymbols(w);
  const std::size_t base = extended ? FieldOffset("mv_symbol") : FieldOffset("legacy_mv_symbol");
  const std::size_t count = extended ? 11 : 4;
  struct Symbol {
    const char* format;
    int mv;
  };
  constexpr Symbol kSymbols[] = {
      {"MV%d 100%% symbol", 1}, {"MV%d 0%% symbol", 1}, {"MV%d 100%% symbol", 2}, {"MV%d 0%% symbol", 2}};
  // For example, i = 2 writes "MV2 100% symbol" from the word at base+4, and "%%" in the formats
  // prints a single percent sign.
  for (std::size_t i = 0; i < std::size(kSymbols); ++i) {
    WriteChoiceRow(GroupLabel("MV 0/100% symbol", i == 0), FormatText(kSymbols[i].format, kSymbols[i].mv), out,
                   choices::kMvSymbol, count, Word(w, base + 2 * i));
  }
}

void WriteLoopAndGraph(ByteView w, RowSink& out) {
  // The second LP row passes "" as its group, so the group cell is blank and both rows read as one
  // group.
  WriteChoiceRow("Loop display (MV/OP)", FormatText("LP%d display (MV)", 1), out, choices::kMvNumber, 2,
                 Word(w, FieldOffset("loop_display")));
  WriteChoiceRow("", FormatText("LP%d display (MV)", 2), out, choices::kMvNumber, 2,
                 Word(w, FieldOffset("loop_display", 1)));
  WriteChoiceRow("Loop variables", "", out, choices::kLoopVariableSet, 2, Word(w, kOffLoopVariables));
  WriteChoiceRow("Graph scale divisions", "", out, choices::kScaleDivisions, 9,
                 Word(w, FieldOffset("scale_divisions")));
  WriteChoiceRow("Decimals (% display)", "", out, choices::kPercentDecimals, 2,
                 Word(w, FieldOffset("percent_decimals")));
  WriteChoiceRow("Alarm blinking", "", out, choices::kEnable, 2, Word(w, FieldOffset("alarm_blinking")));
}

// The word that starts a colour row's label; set point and output take their words from the image,
// PV and FN are fixed.
enum class Name { kPv, kSetPoint, kOutput, kFn };

std::string_view NameWord(ByteView w, Name name) {
  switch (name) {
    case Name::kPv:
      return "PV";
    case Name::kSetPoint:
      return SetPointWord(w);
    case Name::kOutput:
      return OutputWord(w);
    case Name::kFn:
      return "FN";
  }
  // Reached only with a value outside the four enumerators.
  return {};
}

// One colour row: its label parts and the offset of its colour.
struct ColourRow {
  Name name;
  int number;
  const char* suffix;
  std::uint16_t offset;
};

// The set-point colours are stored after the output colours but listed before them.
constexpr ColourRow kBargraphColours[] = {
    {Name::kPv, 1, " Normal", FieldOffset("bargraph_color")},
    {Name::kPv, 1, " Hi limit", FieldOffset("bargraph_color", 1)},
    {Name::kPv, 1, " Lo limit", FieldOffset("bargraph_color", 2)},
    {Name::kPv, 2, " Normal", FieldOffset("bargraph_color", 3)},
    {Name::kPv, 2, " Hi limit", FieldOffset("bargraph_color", 4)},
    {Name::kPv, 2, " Lo limit", FieldOffset("bargraph_color", 5)},
    {Name::kSetPoint, 1, " Normal", FieldOffset("bargraph_color", 12)},
    {Name::kSetPoint, 2, " Normal", FieldOffset("bargraph_color", 13)},
    {Name::kOutput, 1, " Normal", FieldOffset("bargraph_color", 6)},
    {Name::kOutput, 1, " Hi limit", FieldOffset("bargraph_color", 7)},
    {Name::kOutput, 1, " Lo limit", FieldOffset("bargraph_color", 8)},
    {Name::kOutput, 2, " Normal", FieldOffset("bargraph_color", 9)},
    {Name::kOutput, 2, " Hi limit", FieldOffset("bargraph_color", 10)},
    {Name::kOutput, 2, " Lo limit", FieldOffset("bargraph_color", 11)},
};

// Listed in the order the colours are stored, elements 0 to 9.
constexpr ColourRow kDigitalColours[] = {
    {Name::kPv, 1, "", FieldOffset("digital_color")},
    {Name::kPv, 2, "", FieldOffset("digital_color", 1)},
    {Name::kSetPoint, 1, "", FieldOffset("digital_color", 2)},
    {Name::kSetPoint, 2, "", FieldOffset("digital_color", 3)},
    {Name::kOutput, 1, "", FieldOffset("digital_color", 4)},
    {Name::kOutput, 2, "", FieldOffset("digital_color", 5)},
    {Name::kFn, 1, "", FieldOffset("digital_color", 6)},
    {Name::kFn, 2, "", FieldOffset("digital_color", 7)},
    {Name::kFn, 3, "", FieldOffset("digital_color", 8)},
    {Name::kFn, 4, "", FieldOffset("digital_color", 9)},
};

// The group label goes on the first row only. A row {kOutput, 2, " Hi limit"} is labelled with the
// output word, then "2 Hi limit".
void WriteColourGroup(ByteView w, std::string_view group, std::span<const ColourRow> rows, RowSink& out) {
  bool first = true;
  for (const ColourRow& row : rows) {
    // Copied into a std::string because "%s" needs the null-terminated text that c_str gives,
    // which a string_view does not promise.
    const std::string word(NameWord(w, row.name));
    WriteColourRow(GroupLabel(group, first), FormatText("%s%d%s", word.c_str(), row.number, row.suffix), out, w,
                   row.offset);
    first = false;
  }
}

// Writes the recording switches, then eight channel rows and eight colour rows for loops 1 and 2
// and channels 1 to 4.
void WriteShortTrend(ByteView w, RowSink& out) {
  WriteChoiceRow("Trend recording", "", out, choices::kRecording, 2, Word(w, FieldOffset("trend_recording")));
  WriteChoiceRow("Storing interval", "", out, choices::kStoringInterval, 12, Word(w, FieldOffset("storing_interval")));
  // Channel names switch to SV/OP on any non-zero set, unlike the item words above.
  const int altNames = Word(w, kOffLoopVariables);
  for (int loop = 1; loop <= 2; ++loop) {
    for (int channel = 1; channel <= 4; ++channel) {
      // Channel words are 2 bytes apart, and each loop's block is 8 bytes: LP2 CH3 reads
      // trend_channel + 8 + 4 = +12.
      const std::size_t offset = FieldOffset("trend_channel") + std::size_t{8} * static_cast<std::size_t>(loop - 1) +
                                 std::size_t{2} * static_cast<std::size_t>(channel - 1);
      WriteRow(GroupLabel("Trend channel", loop == 1 && channel == 1), FormatText("LP%d CH%d", loop, channel), out,
               VariableName(Word(w, offset), altNames));
    }
  }
  for (int loop = 1; loop <= 2; ++loop) {
    for (int channel = 1; channel <= 4; ++channel) {
      // Colours are one byte each, and each loop's block is 4 bytes: LP2 CH3 reads trend_color + 4
      // + 2 = +6.
      const std::size_t offset = FieldOffset("trend_color") + std::size_t{4} * static_cast<std::size_t>(loop - 1) +
                                 static_cast<std::size_t>(channel - 1);
      WriteColourRow(GroupLabel("Trend graph color", loop == 1 && channel == 1), FormatText("LP%d CH%d", loop, channel),
                     out, w, offset);
    }
  }
}

// Where a flow-family image keeps its own screen's home view and view switch.
struct FlowScreen {
  // Picks the table ViewName reads the home word with; `homeOffset` and `enableOffset` locate the
  // home view word and the view's enable word, and `viewLabel` names that enable row.
  ViewVariant variant;
  std::size_t homeOffset;
  std::string_view viewLabel;
  std::size_t enableOffset;
};

// Chosen by the format's minor number only. For minor 2 the model code also decides: 1200 gives
// the pulse screen, 2200 the mixing screen, and any other model no screen, as does any minor above
// 3.
std::optional<FlowScreen> FlowScreenOf(ByteView w) {
  const std::uint16_t model = ModelCode(w);
  switch (FormatMinor(w)) {
    case 0:
      return FlowScreen{ViewVariant::kPulse, FieldOffset("pulse_home_view"), labels::kPulseScreen,
                        FieldOffset("pulse_view_enable")};
    case 1:
      // Format 2.1 keeps this screen in the mixing block but names it as the pulse screen.
      return FlowScreen{ViewVariant::kPulse, FieldOffset("mixing_home_view"), labels::kPulseScreen,
                        FieldOffset("mixing_view_enable")};
    case 2:
      if (model == 1200) {
        return FlowScreen{ViewVariant::kPulse, FieldOffset("pulse_home_view"), labels::kPulseScreen,
                          FieldOffset("pulse_view_enable")};
      }
      if (model == 2200) {
        return FlowScreen{ViewVariant::kMixing, FieldOffset("mixing_home_view"), labels::kMixingScreen,
                          FieldOffset("mixing_view_enable")};
      }
      return std::nullopt;
    case 3:
      return FlowScreen{ViewVariant::kTotaliser, FieldOffset("totaliser_home_view"), labels::kTotaliserScreen,
                        FieldOffset("totaliser_view_enable")};
    default:
      return std::nullopt;
  }
}

// Images outside the flow family read the parameter-table home word. A flow image without a screen
// gets no "Home" row, so the loop-number row follows with a blank group cell. The loop number is
// one byte, shown in decimal.
void WriteHome(ByteView w, const std::optional<FlowScreen>& screen, RowSink& out) {
  if (!FlowFamily(w)) {
    WriteRow("Home", "Registered view", out, ViewName(ViewVariant::kParameterTable, Word(w, FieldOffset("home_view"))));
  } else if (screen) {
    WriteRow("Home", "Registered view", out, ViewName(screen->variant, Word(w, screen->homeOffset)));
  }
  WriteRow("", "Registered loop number", out, Decimal(U8(w, FieldOffset("home_loop"))));
}

void WriteOperationViews(ByteView w, const std::optional<FlowScreen>& screen, RowSink& out) {
  WriteChoiceRow("Select operation view", "Digital", out, choices::kEnable, 2, Word(w, FieldOffset("view_enable")));
  WriteChoiceRow("", "Bargraph", out, choices::kEnable, 2, Word(w, FieldOffset("view_enable", 1)));
  WriteChoiceRow("", "Dual-loop bargraph", out, choices::kEnable, 2, Word(w, FieldOffset("view_enable", 2)));
  WriteChoiceRow("", "Short trend", out, choices::kEnable, 2, Word(w, FieldOffset("view_enable", 3)));
  const std::int16_t major = FormatMajor(w);
  // The user's table switch exists from format 3.2 on: 3.1 skips it, while 3.2 and 4.0 write it.
  if (major > 3 || (major == 3 && FormatMinor(w) >= 2)) {
    WriteChoiceRow("", "User's parameter table", out, choices::kEnable, 2,
                   Word(w, FieldOffset("user_table_view_enable")));
  }
  // The flow screen's own switch comes last, labelled with that screen's name.
  if (FlowFamily(w) && screen) {
    WriteChoiceRow("", screen->viewLabel, out, choices::kEnable, 2, Word(w, screen->enableOffset));
  }
}

}  // namespace

// The rows appear in the order of these calls, after BeginSection, so they all fall under the
// display settings section. For flow-family images, the function screens are written inside this
// section, right after the loop and graph rows.
void WriteDisplaySettings(ByteView w, RowSink& out) {
  out.BeginSection(section_names::kDisplaySettings);
  WriteChoiceRow("Back light brightness", "", out, choices::kBrightness, 5, Word(w, FieldOffset("backlight")));
  WriteRow("Screen saver (time)", "", out, Decimal(U8(w, FieldOffset("screen_saver"))), "min (0=OFF)");
  WriteMvSymbols(w, out);
  WriteLoopAndGraph(w, out);
  if (FlowFamily(w)) WriteFunctionScreens(w, out);
  WriteColourGroup(w, "Bargraph color", kBargraphColours, out);
  WriteColourGroup(w, "Digital display color", kDigitalColours, out);
  WriteShortTrend(w, out);
  // Only images with TableFormat store a selected-loop colour.
  if (TableFormat(w)) WriteColourRow("Selected loop color", "", out, w, FieldOffset("selected_loop_color"));
  WriteChoiceRow("Touch tone", "", out, choices::kEnable, 2, Word(w, FieldOffset("touch_tone")));
  // Worked out once and shared, so the home row and the view switches use the same flow screen.
  const std::optional<FlowScreen> screen = FlowFamily(w) ? FlowScreenOf(w) : std::nullopt;
  WriteHome(w, screen, out);
  WriteOperationViews(w, screen, out);
  // This is the same condition that selects the 11 extended MV symbols: only those images carry
  // the two unit-mode words.
  if (ExtendedSymbols(w)) {
    WriteChoiceRow("Select unit mode", "Digital", out, choices::kUnitMode, 3, Word(w, FieldOffset("unit_mode")));
    WriteChoiceRow("", "Bargraph", out, choices::kUnitMode, 3, Word(w, FieldOffset("unit_mode", 1)));
  }
}

}  // namespace krt::listing
