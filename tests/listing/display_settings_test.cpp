// The display-settings section, row by row, for the image formats that change it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_layout.hpp"
#include "listing/listing.hpp"
#include "listing/sections.hpp"
#include "support/sjis.hpp"
#include "support/test_images.hpp"

namespace krt::listing {
namespace {

using krt::test::Sjis;
using Lines = std::vector<std::string>;

// The host-order working copy of a model's default image.
Bytes DefaultWorking(int modelCode) {
  // Builds the model's test image with test::MakeImage and converts it to host byte order, so each
  // test can patch fields at fixed byte offsets before listing it.
  return image::ConvertByteOrder(test::MakeImage(modelCode, 3, 2, image::kFullImageSize, 0, 0));
}

// Writes a little-endian 16-bit word. The cast keeps only the low 16 bits, which is how the tests
// store negative values: -1 becomes 0xFFFF.
void SetWord(Bytes& w, std::size_t offset, int value) {
  SetLeU16(w, offset, static_cast<std::uint16_t>(value));
}
// The format number is stored as major at offset 8 and minor at offset 10. The tests below show
// that WriteDisplaySettings adds or drops rows, and changes which words it reads, according to
// these two words.
void SetFormat(Bytes& w, int major, int minor) {
  SetWord(w, 8, major);
  SetWord(w, 10, minor);
}

// Lists the section into an empty string and splits it at each '\n', so the result holds only the
// section's rows. A trailing fragment without a line feed is still returned. ADD_FAILURE is
// non-fatal, so the caller's checks still run on those rows. Empty output gives an empty vector.
Lines SectionLines(ByteView working) {
  std::string out;
  WriteDisplaySettings(working, out);
  Lines lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "section does not end with a line feed";
      lines.push_back(out.substr(start));
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Puts a line feed after every line, including the last, because the section ends each row that
// way. An empty list gives an empty string.
std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Keeps the parts in the order given, so expected sections can be built from the shared row blocks
// below.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Position of the first line equal to `line`, or the size when none is.
std::size_t IndexOf(const Lines& lines, const std::string& line) {
  // Returns the size when nothing matches, so callers can test presence with EXPECT_LT or
  // ASSERT_LT against lines.size().
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  return lines.size();
}

// rfind with position 0 can only match at the start, so this is a starts-with test.
bool HasLineStartingWith(const Lines& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Rows of the default image that every format lists the same way.
const Lines kTopDefaults = {
    "Back light brightness,,5",
    "Screen saver (time),,0,min (0=OFF)",
};

// Symbol rows listed when the MV symbols are read from the extended words at offsets 148 to 154.
// MvSymbolsFollowTheFormat shows this happens from format 1.1 on.
const Lines kExtendedSymbolDefaults = {
    "MV 0/100% symbol,MV1 100% symbol,OP",
    ",MV1 0% symbol,CL",
    ",MV2 100% symbol,OP",
    ",MV2 0% symbol,CL",
};

// Loop rows, which sit between the symbol rows and the colour rows in every format tested.
const Lines kLoopDefaults = {
    "Loop display (MV/OP),LP1 display (MV),1",
    ",LP2 display (MV),2",
    "Loop variables,,PV/SP/MV",
    "Graph scale divisions,,10",
    "Decimals (% display),,1",
    "Alarm blinking,,Enable",
};

// 42 rows: 14 bargraph, 10 digital, 2 trend settings, 8 trend channels and 8 trend graph colours.
// The first 34 therefore end at ",LP2 CH4,None", which LoopVariableWords relies on.
const Lines kColourAndTrendDefaults = {
    "Bargraph color,PV1 Normal,5",
    ",PV1 Hi limit,1",
    ",PV1 Lo limit,4",
    ",PV2 Normal,5",
    ",PV2 Hi limit,1",
    ",PV2 Lo limit,4",
    ",SP1 Normal,8",
    ",SP2 Normal,8",
    ",MV1 Normal,13",
    ",MV1 Hi limit,12",
    ",MV1 Lo limit,14",
    ",MV2 Normal,13",
    ",MV2 Hi limit,12",
    ",MV2 Lo limit,14",
    "Digital display color,PV1,16",
    ",PV2,16",
    ",SP1,16",
    ",SP2,16",
    ",MV1,16",
    ",MV2,16",
    ",FN1,16",
    ",FN2,16",
    ",FN3,16",
    ",FN4,16",
    "Trend recording,,Start",
    "Storing interval,,10 sec",
    "Trend channel,LP1 CH1,PV1",
    ",LP1 CH2,SP1",
    ",LP1 CH3,MV1",
    ",LP1 CH4,None",
    ",LP2 CH1,PV2",
    ",LP2 CH2,SP2",
    ",LP2 CH3,MV2",
    ",LP2 CH4,None",
    "Trend graph color,LP1 CH1,1",
    ",LP1 CH2,4",
    ",LP1 CH3,5",
    ",LP1 CH4,8",
    ",LP2 CH1,1",
    ",LP2 CH2,4",
    ",LP2 CH3,5",
    ",LP2 CH4,8",
};

// View rows that appear after the home rows in every format tested. Short trend is always the last
// of them, so FlowFamilyScreens anchors on it.
const Lines kFourViewDefaults = {
    "Select operation view,Digital,Enable",
    ",Bargraph,Enable",
    ",Dual-loop bargraph,Enable",
    ",Short trend,Enable",
};

// OptionalRowsFollowTheFormat shows both rows are listed only from format 1.1 on.
const Lines kUnitModeDefaults = {
    "Select unit mode,Digital,Selectable",
    ",Bargraph,Selectable",
};

// The default model-6200 image lists every optional row, 2+4+6+42+4+4+1+2 = 65 rows. The "kept:"
// prefix checks that WriteDisplaySettings appends to the string instead of replacing it.
TEST(DisplaySettings, DefaultRt610xImage) {
  const Bytes w = DefaultWorking(6200);
  const std::string expected = Joined(Concat({kTopDefaults,
                                              kExtendedSymbolDefaults,
                                              kLoopDefaults,
                                              kColourAndTrendDefaults,
                                              {
                                                  "Selected loop color,,7",
                                                  "Touch tone,,Enable",
                                                  "Home,Registered view,Digital",
                                                  ",Registered loop number,1",
                                              },
                                              kFourViewDefaults,
                                              {",User's parameter table,Enable"},
                                              kUnitModeDefaults}));
  std::string out = "kept:";
  WriteDisplaySettings(w, out);
  EXPECT_EQ(out, "kept:" + expected);
}

// Format 1.0 drops the selected loop colour, user table and unit mode rows, which leaves 61 rows.
// The symbols come from the legacy words at offsets 32 to 38.
TEST(DisplaySettings, Format10Krt610Image) {
  Bytes w = DefaultWorking(200);
  SetFormat(w, 1, 0);
  // Legacy symbols O, C, HI (unknown to format 1.0), CL; the extended words must not be read.
  SetWord(w, 32, 0);
  // Legacy value 1 lists as C.
  SetWord(w, 34, 1);
  SetWord(w, 36, 4);
  SetWord(w, 38, 3);
  // Puts 5 in every extended symbol word; the expected rows show none of them, so none is read in
  // format 1.0.
  for (std::size_t off = 148; off <= 154; off += 2) SetWord(w, off, 5);
  // Home view value 3 lists as "Short trend".
  SetWord(w, 110, 3);
  // The registered loop number is a byte at offset 112 and is printed as stored.
  SetU8(w, 112, 2);
  // Stores a selected-loop-colour byte; the row must still be absent because format 1.0 does not
  // list it.
  SetU8(w, 1408, 1);
  const std::string expected = Joined(Concat({kTopDefaults,
                                              {
                                                  "MV 0/100% symbol,MV1 100% symbol,O",
                                                  ",MV1 0% symbol,C",
                                                  ",MV2 100% symbol,(null)",
                                                  ",MV2 0% symbol,CL",
                                              },
                                              kLoopDefaults,
                                              kColourAndTrendDefaults,
                                              {
                                                  "Touch tone,,Enable",
                                                  "Home,Registered view,Short trend",
                                                  ",Registered loop number,2",
                                              },
                                              kFourViewDefaults}));
  std::string out;
  WriteDisplaySettings(w, out);
  EXPECT_EQ(out, expected);
}

TEST(DisplaySettings, FlowImageWithoutFunctionScreen) {
  // Format 2.2 belongs to the RT610J and RT610N only; any other model has no screen of its own.
  Bytes w = DefaultWorking(3200);
  SetFormat(w, 2, 2);
  // Offset 6 holds the model word that the format-2.x branches check.
  SetWord(w, 6, 3200);
  // The home view word is given a value, yet only the loop number row is expected. For this model
  // the Registered view row is dropped while its loop number row stays.
  SetWord(w, 110, 1);
  const std::string expected = Joined(Concat({kTopDefaults,
                                              kExtendedSymbolDefaults,
                                              kLoopDefaults,
                                              kColourAndTrendDefaults,
                                              {
                                                  "Touch tone,,Enable",
                                                  ",Registered loop number,1",
                                              },
                                              kFourViewDefaults,
                                              kUnitModeDefaults}));
  std::string out;
  WriteDisplaySettings(w, out);
  EXPECT_EQ(out, expected);
}

// One format and the four symbol rows expected for it.
struct SymbolCase {
  int major, minor;
  Lines rows;
};

TEST(DisplaySettings, MvSymbolsFollowTheFormat) {
  // Legacy words hold CL, HI, O, C; extended words HI, O, None and an unknown 11.
  const SymbolCase cases[] = {
      {1,
       0,
       {"MV 0/100% symbol,MV1 100% symbol,CL", ",MV1 0% symbol,(null)", ",MV2 100% symbol,O", ",MV2 0% symbol,C"}},
      {1,
       1,
       {"MV 0/100% symbol,MV1 100% symbol,HI", ",MV1 0% symbol,O", ",MV2 100% symbol,None", ",MV2 0% symbol,(null)"}},
      {2,
       0,
       {"MV 0/100% symbol,MV1 100% symbol,HI", ",MV1 0% symbol,O", ",MV2 100% symbol,None", ",MV2 0% symbol,(null)"}},
      {3,
       2,
       {"MV 0/100% symbol,MV1 100% symbol,HI", ",MV1 0% symbol,O", ",MV2 100% symbol,None", ",MV2 0% symbol,(null)"}},
      {0,
       9,
       {"MV 0/100% symbol,MV1 100% symbol,CL", ",MV1 0% symbol,(null)", ",MV2 100% symbol,O", ",MV2 0% symbol,C"}},
  };
  // Cases 0.9 and 1.0 both list the legacy words: 3, 4, 0, 1 give CL, (null), O, C, because value
  // 4 has no legacy entry. From 1.1 up to 3.2 the extended words 4, 0, 10, 11 give HI, O, None,
  // (null).
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.major << "." << c.minor);
    Bytes w = DefaultWorking(200);
    SetFormat(w, c.major, c.minor);
    SetWord(w, 32, 3);
    SetWord(w, 34, 4);
    SetWord(w, 36, 0);
    SetWord(w, 38, 1);
    SetWord(w, 148, 4);
    SetWord(w, 150, 0);
    SetWord(w, 152, 10);
    SetWord(w, 154, 11);
    const Lines lines = SectionLines(w);
    // Rows 2 to 5 are the symbol rows after the two top rows; the assertion keeps that slice in
    // range.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 6), c.rows);
  }
}

// Which optional rows a format is expected to list.
struct OptionalRowsCase {
  int major, minor;
  bool selectedLoopColour, userTableView, unitMode;
};

TEST(DisplaySettings, OptionalRowsFollowTheFormat) {
  // For model 6200 the table gives the format thresholds: unit mode from 1.1, selected loop colour
  // from 3.0, user's parameter table from 3.2. Format 2.3 shows that a minor above 1 under major 2
  // still counts as past 1.1.
  const OptionalRowsCase cases[] = {
      {1, 0, false, false, false}, {1, 1, false, false, true}, {2, 3, false, false, true}, {3, 0, true, false, true},
      {3, 1, true, false, true},   {3, 2, true, true, true},   {4, 0, true, true, true},
  };
  for (const OptionalRowsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.major << "." << c.minor);
    Bytes w = DefaultWorking(6200);
    SetFormat(w, c.major, c.minor);
    const Lines lines = SectionLines(w);
    EXPECT_EQ(HasLineStartingWith(lines, "Selected loop color,,"), c.selectedLoopColour);
    EXPECT_EQ(HasLineStartingWith(lines, ",User's parameter table,"), c.userTableView);
    EXPECT_EQ(HasLineStartingWith(lines, "Select unit mode,Digital,"), c.unitMode);
    // Both unit-mode rows are checked, so they must appear or vanish together.
    EXPECT_EQ(HasLineStartingWith(lines, ",Bargraph,Selectable"), c.unitMode);
  }
}

// Value stored in the loop-variables word at offset 98, and the rows expected from that label
// through the last trend channel.
struct LoopVariableCase {
  int loopVariables;
  Lines rows;  // from "Loop variables" to the last trend channel
};

TEST(DisplaySettings, LoopVariableWords) {
  // Value 1 renames SP and MV to SV and OP in the label, bargraph, digital and trend-channel rows.
  // Value 2 lists "(null)" as the label and keeps SP/MV in the colour rows. Value 0 keeps the
  // default rows.
  const LoopVariableCase cases[] = {
      {1,
       {"Loop variables,,SV/PV/OP",
        "Graph scale divisions,,10",
        "Decimals (% display),,1",
        "Alarm blinking,,Enable",
        "Bargraph color,PV1 Normal,5",
        ",PV1 Hi limit,1",
        ",PV1 Lo limit,4",
        ",PV2 Normal,5",
        ",PV2 Hi limit,1",
        ",PV2 Lo limit,4",
        ",SV1 Normal,8",
        ",SV2 Normal,8",
        ",OP1 Normal,13",
        ",OP1 Hi limit,12",
        ",OP1 Lo limit,14",
        ",OP2 Normal,13",
        ",OP2 Hi limit,12",
        ",OP2 Lo limit,14",
        "Digital display color,PV1,16",
        ",PV2,16",
        ",SV1,16",
        ",SV2,16",
        ",OP1,16",
        ",OP2,16",
        ",FN1,16",
        ",FN2,16",
        ",FN3,16",
        ",FN4,16",
        "Trend recording,,Start",
        "Storing interval,,10 sec",
        "Trend channel,LP1 CH1,PV1",
        ",LP1 CH2,SV1",
        ",LP1 CH3,OP1",
        ",LP1 CH4,None",
        ",LP2 CH1,PV2",
        ",LP2 CH2,SV2",
        ",LP2 CH3,OP2",
        ",LP2 CH4,None"}},
      // Any other value keeps the SP/MV words, while the channel names switch on any non-zero value.
      {2,
       {"Loop variables,,(null)",
        "Graph scale divisions,,10",
        "Decimals (% display),,1",
        "Alarm blinking,,Enable",
        "Bargraph color,PV1 Normal,5",
        ",PV1 Hi limit,1",
        ",PV1 Lo limit,4",
        ",PV2 Normal,5",
        ",PV2 Hi limit,1",
        ",PV2 Lo limit,4",
        ",SP1 Normal,8",
        ",SP2 Normal,8",
        ",MV1 Normal,13",
        ",MV1 Hi limit,12",
        ",MV1 Lo limit,14",
        ",MV2 Normal,13",
        ",MV2 Hi limit,12",
        ",MV2 Lo limit,14",
        "Digital display color,PV1,16",
        ",PV2,16",
        ",SP1,16",
        ",SP2,16",
        ",MV1,16",
        ",MV2,16",
        ",FN1,16",
        ",FN2,16",
        ",FN3,16",
        ",FN4,16",
        "Trend recording,,Start",
        "Storing interval,,10 sec",
        "Trend channel,LP1 CH1,PV1",
        ",LP1 CH2,SV1",
        ",LP1 CH3,OP1",
        ",LP1 CH4,None",
        ",LP2 CH1,PV2",
        ",LP2 CH2,SV2",
        ",LP2 CH3,OP2",
        ",LP2 CH4,None"}},
      {0, Concat({{"Loop variables,,PV/SP/MV"},
                  Lines(kLoopDefaults.begin() + 3, kLoopDefaults.end()),
                  Lines(kColourAndTrendDefaults.begin(), kColourAndTrendDefaults.begin() + 34)})},
  };
  // Each case starts from the default image, so only offset 98 differs.
  for (const LoopVariableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset 98 = " << c.loopVariables);
    Bytes w = DefaultWorking(6200);
    SetWord(w, 98, c.loopVariables);
    const Lines lines = SectionLines(w);
    // The slice is anchored at the case's own "Loop variables" row, because its label differs per
    // case.
    const std::size_t first = IndexOf(lines, c.rows.front());
    // Strict less-than also fails when the anchor is missing, since IndexOf then returns
    // lines.size(). It also requires at least one row after the slice.
    ASSERT_LT(first + c.rows.size(), lines.size());
    EXPECT_EQ(Lines(lines.begin() + first, lines.begin() + first + c.rows.size()), c.rows);
  }
}

// One patched field: byte chooses SetU8 over SetWord, and row is a line that must appear
// afterwards.
struct ValueCase {
  const char* name;
  std::size_t offset;
  int value;
  bool byte;
  std::string row;
};

TEST(DisplaySettings, ValuesOutsideTheirTablesStillListARow) {
  // Shows how lookups treat values outside their tables. A value with no table entry prints
  // "(null)", or an empty value for trend channels. Some fields map stored codes to other numbers:
  // back light 0 lists as 1, and colour byte 3 lists as 1. Home views 4 and 5 both list the user's
  // parameter table, while 8 and -1 fall back to Digital. Plain numbers such as the screen saver
  // byte 255 or loop number 0 print as stored.
  const ValueCase cases[] = {
      {"storing interval 3600", 68, 3600, false, "Storing interval,,60 min"},
      {"storing interval 45", 68, 45, false, "Storing interval,,(null)"},
      {"storing interval 1", 68, 1, false, "Storing interval,,1 sec"},
      {"back light 0", 40, 0, false, "Back light brightness,,1"},
      {"back light 5", 40, 5, false, "Back light brightness,,(null)"},
      {"screen saver 255", 42, 255, true, "Screen saver (time),,255,min (0=OFF)"},
      {"scale divisions 2", 100, 2, false, "Graph scale divisions,,2"},
      {"scale divisions 1", 100, 1, false, "Graph scale divisions,,(null)"},
      {"percent decimals 2", 102, 2, false, "Decimals (% display),,2"},
      {"percent decimals 0", 102, 0, false, "Decimals (% display),,(null)"},
      {"loop display 3", 94, 3, false, "Loop display (MV/OP),LP1 display (MV),(null)"},
      {"alarm blinking off", 104, 0, false, "Alarm blinking,,Disable"},
      {"trend stopped", 106, 0, false, "Trend recording,,Stop"},
      {"trend recording -1", 106, -1, false, "Trend recording,,(null)"},
      {"touch tone off", 108, 0, false, "Touch tone,,Disable"},
      {"colour code 1", 53, 1, true, "Bargraph color,PV1 Normal,18"},
      {"colour code 3", 43, 3, true, "Digital display color,PV1,1"},
      {"selected loop colour 125", 1408, 125, true, "Selected loop color,,17"},
      {"trend channel 11", 70, 11, false, "Trend channel,LP1 CH1,"},
      {"trend channel -1", 70, -1, false, "Trend channel,LP1 CH1,"},
      {"trend channel 10", 70, 10, false, "Trend channel,LP1 CH1,FN4"},
      {"home view 4", 110, 4, false, "Home,Registered view,User's parameter table"},
      {"home view 5", 110, 5, false, "Home,Registered view,User's parameter table"},
      {"home view 8", 110, 8, false, "Home,Registered view,Digital"},
      {"home view -1", 110, -1, false, "Home,Registered view,Digital"},
      {"home view 7", 110, 7, false, Sjis(u8"Home,Registered view,チューニング")},
      {"home loop 0", 112, 0, true, ",Registered loop number,0"},
      {"user table view off", 1652, 0, false, ",User's parameter table,Disable"},
      {"unit mode eng", 156, 1, false, "Select unit mode,Digital,Eng unit"},
      {"unit mode %", 158, 2, false, ",Bargraph,%"},
      {"unit mode 3", 158, 3, false, ",Bargraph,(null)"},
  };
  // Each case patches one field of a fresh default image, so a failing row comes from that field
  // alone.
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes w = DefaultWorking(6200);
    if (c.byte) {
      SetU8(w, c.offset, static_cast<std::uint8_t>(c.value));
    } else {
      SetWord(w, c.offset, c.value);
    }
    const Lines lines = SectionLines(w);
    // The count stays at the default 65 for every case, so an unlisted value never drops or adds a
    // row.
    EXPECT_EQ(lines.size(), 65u);
    EXPECT_LT(IndexOf(lines, c.row), lines.size()) << "missing row " << c.row;
  }
}

// Expected layout for one format-2 minor and model word: the first function-screen row, the number
// of screen rows, and the home and view rows.
struct FlowCase {
  int minor, model;
  std::string firstScreenRow;  // "" when the image has no function screen
  std::size_t screenRows;
  std::string homeRow;     // "" when no Registered view row is written
  std::string screenView;  // "" when no function-screen operation view is written
};

TEST(DisplaySettings, FlowFamilyScreens) {
  // Expected Japanese rows are converted with Sjis, so they compare with the section's Shift-JIS
  // text byte for byte.
  const std::string pulseFirst = Sjis(u8"パルス演算表示表示色,F1'瞬時値,16");
  const std::string mixingFirst = Sjis(u8"混合調節機能表示画面表示色,瞬時値,16");
  const std::string totaliserFirst = Sjis(u8"積算機能表示画面表示色,F1'瞬時値,16");
  const std::string pulseHomeField = Sjis(u8"Home,Registered view,チューニング");
  const std::string mixingFieldAsPulse = Sjis(u8"Home,Registered view,パルス演算表示");
  const std::string mixingHome = Sjis(u8"Home,Registered view,混合調節機能表示");
  const std::string totaliserHome = Sjis(u8"Home,Registered view,積算機能表示");
  const std::string pulseView = Sjis(u8",パルス演算表示,Disable");
  const std::string mixingFieldAsPulseView = Sjis(u8",パルス演算表示,Enable");
  const std::string mixingView = Sjis(u8",混合調節機能表示,Enable");
  const std::string totaliserView = Sjis(u8",積算機能表示,(null)");
  // In these cases a screen block is listed only for some model and minor pairs. In minors 0 and
  // 1, model 2200 lists no block yet still lists the home and view rows, using the pulse screen's
  // name. Minors 4 and -1, and model 3200 under minor 2, list neither block nor rows.
  const FlowCase cases[] = {
      {0, 1200, pulseFirst, 26, pulseHomeField, pulseView},
      {0, 2200, "", 0, pulseHomeField, pulseView},
      {1, 1200, mixingFirst, 18, mixingFieldAsPulse, mixingFieldAsPulseView},
      {1, 2200, "", 0, mixingFieldAsPulse, mixingFieldAsPulseView},
      {2, 1200, pulseFirst, 26, pulseHomeField, pulseView},
      {2, 2200, mixingFirst, 18, mixingHome, mixingView},
      {2, 3200, "", 0, "", ""},
      {3, 4200, totaliserFirst, 21, totaliserHome, totaliserView},
      {3, 1200, totaliserFirst, 21, totaliserHome, totaliserView},
      {4, 1200, "", 0, "", ""},
      {-1, 1200, "", 0, "", ""},
  };
  // Every case starts from model 1200's image; the model word at offset 6 then sets the model each
  // branch tests.
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format 2." << c.minor << " model " << c.model);
    Bytes w = DefaultWorking(1200);
    SetFormat(w, 2, c.minor);
    SetWord(w, 6, c.model);
    // Distinct values in every view field show which one each row reads.
    SetWord(w, 110, 1);
    // The words from 170 to 252 belong to the function screens. The view words 170, 210 and 250
    // hold 0, 1 and 5, and the expected view rows read Disable, Enable and (null).
    SetWord(w, 172, 7);
    SetWord(w, 212, 4);
    SetWord(w, 252, 4);
    SetWord(w, 170, 0);
    SetWord(w, 210, 1);
    SetWord(w, 250, 5);
    const Lines lines = SectionLines(w);

    // The screen block is listed right after the Alarm blinking row.
    const std::size_t blinking = IndexOf(lines, "Alarm blinking,,Enable");
    // Keeps the later index in range and fails if the anchor row is missing.
    ASSERT_LT(blinking + c.screenRows + 1, lines.size());
    if (c.screenRows > 0) {
      EXPECT_EQ(lines[blinking + 1], c.firstScreenRow);
    }
    // The bargraph's first row must follow right after the block, so the block has exactly
    // screenRows rows.
    EXPECT_EQ(lines[blinking + 1 + c.screenRows], "Bargraph color,PV1 Normal,5");

    // Anchor for the home rows: the Registered view row, if listed, sits just before it, otherwise
    // Touch tone does.
    const std::size_t loopNumber = IndexOf(lines, ",Registered loop number,1");
    ASSERT_LT(loopNumber, lines.size());
    EXPECT_EQ(lines[loopNumber - 1], c.homeRow.empty() ? "Touch tone,,Enable" : c.homeRow);

    // The screen view row, if any, sits between Short trend and the unit-mode rows.
    const std::size_t shortTrend = IndexOf(lines, ",Short trend,Enable");
    ASSERT_LT(shortTrend + 1, lines.size());
    EXPECT_EQ(lines[shortTrend + 1], c.screenView.empty() ? "Select unit mode,Digital,Selectable" : c.screenView);

    // Format 2.x lists no selected-loop-colour or user-table row. The base is therefore 65 default
    // rows minus those two and the home row, giving 62. Minor 0 with model 1200 gives 62 + 26 + 1
    // + 1 = 90.
    EXPECT_EQ(lines.size(), 62u + c.screenRows + (c.homeRow.empty() ? 0 : 1) + (c.screenView.empty() ? 0 : 1));
  }
}

}  // namespace
}  // namespace krt::listing
