/*
 * Checks how a raw trend record is turned into CSV text and how that text is written to a file.
 * Most tests copy test::WorkedRecord, patch words or bytes at fixed record offsets, convert with a
 * model index, split the output on newlines and compare chosen lines with kWorkedCsv or a case
 * table. The converter cases cover titles, interval and status texts, time stamps, range scaling
 * and decimal points, the order of the sample ring, field bounds and refused records. The
 * TrendWriter cases check CRLF line ends, Shift-JIS against UTF-8 output, the replacement flag,
 * and the return codes 0, -1, -2 and -3 with the files each one leaves behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/sjis.hpp"
#include "support/temp_dir.hpp"
#include "trend/trend_csv_converter.hpp"
#include "trend/trend_writer.hpp"
#include "trend/worked_record.hpp"

namespace krt::trend {
namespace {

using test::PutBytes;
using test::PutLoop1Sample;
using test::PutStamp;
using test::PutWord;

// Splits on '\n' only, so a '\r' stays in its line. A final newline adds no empty line because the
// loop ends when pos reaches the size: "a\n\nb\n" gives {"a", "", "b"}. Empty text gives no lines,
// which lets line counts be compared directly with kWorkedCsv.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Uses a fresh converter and an empty string, so the returned text holds only this conversion. The
// return code is stored only when result is given.
std::string Convert(const Bytes& record, unsigned int modelIndex, int* result = nullptr) {
  std::string text;
  const int r = data::TrendCsvConverter().Convert(record, text, modelIndex);
  if (result != nullptr) *result = r;
  return text;
}

// Expected output of WorkedRecord with model index 1: a title and blank line, the storing header,
// eight channel lines, the column heads with their tag and unit rows, then eight samples from the
// oldest. Tests index it as lines[8] to lines[11] for the loop 1 channels, lines[18] to lines[20]
// for the name, tag and unit rows, and lines[21] for the first sample.
const std::vector<std::string> kWorkedCsv = {
    "KRT610 Short trend data",
    "",
    "Storing interval,10 sec",
    "Storing periold,2012/03/07,14:38:26,-,2012/03/07,14:39:36",
    "Number of samples,8",
    "Storing status,Pause",
    "",
    "Trend channel,Data type,Tag No.,Unit,Lower range,Upper range,Decimal point",
    "LP1 CH1,PV1,,U11,0,1000,0",
    "LP1 CH2,SP1,,U12,-500,500,1",
    "LP1 CH3,MV1,,U13,100,200,2",
    "LP1 CH4,FN1,TAG14,U14,0,10000,3",
    "LP2 CH1,None,,,0,0,0",
    "LP2 CH2,None,,,0,0,0",
    "LP2 CH3,None,,,0,0,0",
    "LP2 CH4,None,,,0,0,0",
    "",
    "Date,Time,LP1 CH1,LP1 CH2,LP1 CH3,LP1 CH4,LP2 CH1,LP2 CH2,LP2 CH3,LP2 CH4",
    ",,PV1,SP1,MV1,FN1,None,None,None,None",
    ",,,,,TAG14,,,,",
    ",,U11,U12,U13,U14,,,,",
    "2012/3/7,14:38:26,-39,-39.8,0.97,-0.398,0,0,0,0",
    "2012/3/7,14:38:36,0,0.0,1.00,0.000,0,0,0,0",
    "2012/3/7,14:38:46,1000,1000.0,2.00,10.000,0,0,0,0",
    "2012/3/7,14:38:56,555,555.5,1.55,5.555,0,0,0,0",
    "2012/3/7,14:39:06,0,-0.1,1.00,-0.001,0,0,0,0",
    "2012/3/7,14:39:16,3276,3276.7,4.27,32.767,0,0,0,0",
    "2012/3/7,14:39:26,-3276,-3276.8,-2.27,-32.768,0,0,0,0",
    "2012/3/7,14:39:36,2,2.5,1.00,0.025,0,0,0,0",
};

TEST(TrendCsvConverter, WorkedRecordLineByLine) {
  // Starts at 1 so that only a returned 0 passes the check below.
  int result = 1;
  const std::string text = Convert(test::WorkedRecord(), 1, &result);
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(text.empty());
  // Every line, the last included, ends with a newline; Lines drops the final empty piece, so the
  // counts compare.
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), kWorkedCsv.size()) << text;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], kWorkedCsv[i]) << "line " << i + 1;
}

TEST(TrendCsvConverter, AltNamesRenameSetPointAndOutput) {
  Bytes record = test::WorkedRecord();
  // Word 6 set to 1 switches the set point and output names from SP and MV to SV and OP, both in
  // the channel list and in the name row, while PV and FN keep theirs.
  PutWord(record, 6, 1);
  const std::vector<std::string> lines = Lines(Convert(record, 1));
  ASSERT_EQ(lines.size(), kWorkedCsv.size());
  EXPECT_EQ(lines[8], "LP1 CH1,PV1,,U11,0,1000,0");
  EXPECT_EQ(lines[9], "LP1 CH2,SV1,,U12,-500,500,1");
  EXPECT_EQ(lines[10], "LP1 CH3,OP1,,U13,100,200,2");
  EXPECT_EQ(lines[11], "LP1 CH4,FN1,TAG14,U14,0,10000,3");
  EXPECT_EQ(lines[18], ",,PV1,SV1,OP1,FN1,None,None,None,None");
}

TEST(TrendCsvConverter, VariableNamesOfEverySource) {
  Bytes record = test::WorkedRecord();
  // Loop 2 sources at 3426: SP2, MV2, FN4 with a tag, and an unknown code.
  PutWord(record, 3426, 4);
  PutWord(record, 3428, 6);
  PutWord(record, 3430, 10);
  PutWord(record, 3432, 11);
  PutBytes(record, 112 + 40 + 22, "TAG23");  // LP2 CH3
  PutBytes(record, 112 + 40 + 33, "TAG24");  // LP2 CH4, source unknown: no tag
  struct Case {
    int alt_names;
    const char* names;
  };
  // Word 6 at 0 and at 7 gives the two name sets. Loop 2 source codes 4, 6 and 10 name SP2, MV2
  // and FN4, and code 11 leaves the name empty.
  for (const Case& c : {Case{0, ",,PV1,SP1,MV1,FN1,SP2,MV2,FN4,"}, Case{7, ",,PV1,SV1,OP1,FN1,SV2,OP2,FN4,"}}) {
    SCOPED_TRACE(c.alt_names);
    PutWord(record, 6, c.alt_names);
    const std::vector<std::string> lines = Lines(Convert(record, 1));
    ASSERT_GT(lines.size(), 19u);
    EXPECT_EQ(lines[18], c.names);
    // TAG23 of the FN4 channel appears, while TAG24, written for the channel with the unknown
    // source, is dropped.
    EXPECT_EQ(lines[19], ",,,,,TAG14,,,TAG23,");
    // An unknown source prints an empty data type where the worked record's unused channels print
    // None, but it keeps its range fields.
    EXPECT_EQ(lines[15], "LP2 CH4,,,,0,0,0");
  }
}

TEST(TrendCsvConverter, SpDirectOnlyWithMarkerFour) {
  // SP1 in LP1 CH2 with range -500..500 and one decimal: -398 is -39.8 when
  // direct, else -500 + (-398 * 1000) / 10000 = -539 tenths.
  struct Case {
    int sp1_direct;
    const char* value;
  };
  // Only the exact value 4 in word 8 prints SP1 unscaled; 0, 3 and -4 all go through the range.
  for (const Case& c : {Case{4, "-39.8"}, Case{0, "-53.9"}, Case{3, "-53.9"}, Case{-4, "-53.9"}}) {
    SCOPED_TRACE(c.sp1_direct);
    Bytes record = test::WorkedRecord();
    PutWord(record, 8, c.sp1_direct);
    const std::vector<std::string> lines = Lines(Convert(record, 1));
    ASSERT_GT(lines.size(), 21u);
    EXPECT_EQ(lines[21], std::string("2012/3/7,14:38:26,-39,") + c.value + ",0.97,-0.398,0,0,0,0");
  }
  // sp2_direct covers SP2 only, wherever the channel sits.
  Bytes record = test::WorkedRecord();
  PutWord(record, 220, 4);  // LP1 CH2 is now SP2
  // Word 10 is the SP2 marker. With it at 4 and word 8 at 0, the SP2 channel prints -39.8
  // unscaled.
  PutWord(record, 10, 4);
  PutWord(record, 8, 0);
  EXPECT_EQ(Lines(Convert(record, 1))[21], "2012/3/7,14:38:26,-39,-39.8,0.97,-0.398,0,0,0,0");
  // Swapping the markers scales the channel again, so word 8 does not reach a channel whose source
  // is SP2.
  PutWord(record, 10, 0);
  PutWord(record, 8, 4);
  EXPECT_EQ(Lines(Convert(record, 1))[21], "2012/3/7,14:38:26,-39,-53.9,0.97,-0.398,0,0,0,0");
}

TEST(TrendCsvConverter, TitlesByModelIndex) {
  struct Case {
    unsigned int model_index;
    const char* title;  // nullptr: the text starts with the storing interval
  };
  // Only the indices listed with a title print one, followed by a blank line. 0, 2, 8, 10, 12 and
  // UINT_MAX print neither, so the text opens with the storing interval.
  const Case cases[] = {
      {0, nullptr},
      {1, "KRT610 Short trend data"},
      {2, nullptr},
      {3, "KRT611 Short trend data"},
      {4, "RT610J Short trend data"},
      {5, "RT610N Short trend data"},
      {6, "RT610L Short trend data"},
      {7, "RT610M Short trend data"},
      {8, nullptr},
      {9, "RT610X Short trend data"},
      {10, nullptr},
      {11, "RT611X Short trend data"},
      {12, nullptr},
      {UINT_MAX, nullptr},
  };
  const Bytes record = test::WorkedRecord();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_index);
    const std::string text = Convert(record, c.model_index);
    const std::string body = "Storing interval,10 sec\n";
    if (c.title == nullptr) {
      EXPECT_EQ(text.substr(0, body.size()), body);
    } else {
      const std::string head = std::string(c.title) + "\n\n" + body;
      EXPECT_EQ(text.substr(0, head.size()), head);
    }
  }
}

TEST(TrendCsvConverter, StoringIntervalAndStatusTexts) {
  struct Case {
    int interval;
    const char* text;
  };
  // Word 212 holds the interval in seconds. The twelve listed values have texts, in minutes from
  // 60 on, while 45, 0 and -1 print (null).
  const Case intervals[] = {{1, "1 sec"},     {2, "2 sec"},     {5, "5 sec"},   {10, "10 sec"}, {20, "20 sec"},
                            {30, "30 sec"},   {60, "1 min"},    {120, "2 min"}, {300, "5 min"}, {600, "10 min"},
                            {1800, "30 min"}, {3600, "60 min"}, {45, "(null)"}, {0, "(null)"},  {-1, "(null)"}};
  for (const Case& c : intervals) {
    SCOPED_TRACE(c.interval);
    Bytes record = test::WorkedRecord();
    PutWord(record, 212, c.interval);
    EXPECT_EQ(Lines(Convert(record, 1))[2], std::string("Storing interval,") + c.text);
  }
  // Word 0 is the storing status: 0 and 1 have their own texts, and both 2 and -1 print Previous
  // data.
  const Case statuses[] = {{0, "Storing"}, {1, "Pause"}, {2, "Previous data"}, {-1, "Previous data"}};
  for (const Case& c : statuses) {
    SCOPED_TRACE(c.interval);
    Bytes record = test::WorkedRecord();
    PutWord(record, 0, c.interval);
    EXPECT_EQ(Lines(Convert(record, 1))[5], std::string("Storing status,") + c.text);
  }
}

TEST(TrendCsvConverter, TimeStampFormats) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* period;  // as printed in the storing period
    const char* sample;  // as printed in a sample line
  };
  // The storing period pads the year to four digits and the month and day to two, while sample
  // lines print the date unpadded; both pad each time field to two digits. Fields print beyond
  // their calendar ranges, and 0xFFFF prints as 65535.
  const Case cases[] = {
      {2012, 3, 7, 14, 38, 26, "2012/03/07,14:38:26", "2012/3/7,14:38:26"},
      {1999, 12, 31, 23, 59, 59, "1999/12/31,23:59:59", "1999/12/31,23:59:59"},
      {5, 1, 2, 3, 4, 5, "0005/01/02,03:04:05", "5/1/2,03:04:05"},
      {0, 0, 0, 0, 0, 0, "0000/00/00,00:00:00", "0/0/0,00:00:00"},
      // Stamps are unsigned words.
      {0xFFFF, 0x8000, 100, 24, 60, 61, "65535/32768/100,24:60:61", "65535/32768/100,24:60:61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    Bytes record = test::WorkedRecord();
    PutWord(record, 216, 1);  // one sample, at the latest index 5
    PutStamp(record, 5, c.year, c.month, c.day, c.hour, c.minute, c.second);
    const std::vector<std::string> lines = Lines(Convert(record, 1));
    // 21 header lines plus the one sample. With a single sample, its stamp is both ends of the
    // period.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[3], std::string("Storing periold,") + c.period + ",-," + c.period);
    EXPECT_EQ(lines[21], std::string(c.sample) + ",2,2.5,1.00,0.025,0,0,0,0");
  }
}

TEST(TrendCsvConverter, DecimalPoints) {
  // LP1 CH1 with range 0..10000 gives the sample itself before the divisor.
  struct Case {
    int decimal_point;
    const char* value;
  };
  // Decimal points 0 to 5 divide by a power of ten. 6, 7 and 255 print the value as an integer,
  // though the channel line still shows the raw byte.
  const Case cases[] = {{0, "12345"},   {1, "1234.5"}, {2, "123.45"}, {3, "12.345"}, {4, "1.2345"},
                        {5, "0.12345"}, {6, "12345"},  {7, "12345"},  {255, "12345"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal_point);
    Bytes record = test::WorkedRecord();
    // An upper range of 10000 over a lower of 0 makes the scaled value equal the sample: 0 + 12345
    // * 10000 / 10000 = 12345.
    PutWord(record, 98, 10000);
    // Decimal point byte of LP1 CH1.
    record[48] = static_cast<std::uint8_t>(c.decimal_point);
    // Puts 12345 in LP1 CH1 at ring index 398, the oldest of the worked record's eight samples, so
    // it lands on lines[21].
    PutLoop1Sample(record, 0, 398, 12345);
    const std::vector<std::string> lines = Lines(Convert(record, 1));
    ASSERT_GT(lines.size(), 21u);
    EXPECT_EQ(lines[8], "LP1 CH1,PV1,,U11,0,10000," + std::to_string(c.decimal_point));
    EXPECT_EQ(lines[21], std::string("2012/3/7,14:38:26,") + c.value + ",-39.8,0.97,-0.398,0,0,0,0");
  }
}

TEST(TrendCsvConverter, RangeFractionsTruncateTowardsZero) {
  // LP1 CH1, decimal point 0: lower + sample * (upper - lower) / 10000.
  struct Case {
    int lower, upper, sample;
    const char* value;
  };
  // {1000, 0, 398} gives 1000 + 398 * (0 - 1000) / 10000 = 1000 + (-398000 / 10000) = 1000 - 39 =
  // 961, since the division drops the .8. {-32768, 32767, -32768} gives -32768 + (-32768 * 65535)
  // / 10000 = -32768 - 214745 = -247513.
  const Case cases[] = {
      {0, 1000, -398, "-39"},
      {0, 1000, 398, "39"},
      {-500, 500, -398, "-539"},
      {1000, 0, 398, "961"},
      {0, 0, 5000, "0"},
      // The widest products still fit in 32 bits: 32767 * 65535 and -32768 * 65535.
      {-32768, 32767, 32767, "181970"},
      {-32768, 32767, -32768, "-247513"},
      {32767, -32768, -32768, "247512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes record = test::WorkedRecord();
    PutWord(record, 96, c.lower);
    PutWord(record, 98, c.upper);
    PutLoop1Sample(record, 0, 398, c.sample);
    const std::vector<std::string> lines = Lines(Convert(record, 1));
    ASSERT_GT(lines.size(), 21u);
    EXPECT_EQ(lines[21], std::string("2012/3/7,14:38:26,") + c.value + ",-39.8,0.97,-0.398,0,0,0,0");
  }
}

TEST(TrendCsvConverter, ValuesPrintAsPrintfDoes) {
  // Eight PV channels with range 0..10000 (the value is the sample) and
  // decimal points 0 to 7, over samples across the whole 16-bit range.
  const char* formats[8] = {",%.0lf", ",%.01lf", ",%.02lf", ",%.03lf", ",%.04lf", ",%.05lf", ",%.0lf", ",%.0lf"};
  const double divisors[8] = {1, 10, 100, 1000, 10000, 100000, 1, 1};
  // Samples step by 164, with a small offset from i % 7. They run from -32768 at i = 0 to 32668 at
  // i = 399, so they cover both signs and most of the 16-bit range.
  auto sampleAt = [](int i) { return static_cast<std::int16_t>(i * 164 - 32768 + i % 7); };
  Bytes record = test::EmptyRecord();
  // Latest 399 and count 400 make the ring full with its oldest entry at index 0, so line k shows
  // sample k.
  PutWord(record, 214, 399);
  PutWord(record, 216, 400);
  for (int column = 0; column < 8; ++column) {
    // Loop 1 channel info starts at 12 and its source and sample block at 218; loop 2 uses 112 and
    // 3426.
    const std::size_t info = column < 4 ? 12 : 112;
    const std::size_t samples = column < 4 ? 218 : 3426;
    const auto c = static_cast<std::size_t>(column % 4);
    // Decimal point byte of the channel, set to the column number so that the eight columns use
    // decimal points 0 to 7.
    record[info + 36 + c] = static_cast<std::uint8_t>(column);
    // Upper range word. The lower word stays 0 in the empty record, so the value is the sample.
    PutWord(record, info + 86 + 4 * c, 10000);
    // Source code 1 makes the channel a PV channel.
    PutWord(record, samples + 2 * c, 1);
    // Samples start 8 bytes after the four source words, with 400 words per channel.
    for (int i = 0; i < 400; ++i) PutWord(record, samples + 8 + 800 * c + 2 * static_cast<std::size_t>(i), sampleAt(i));
  }
  // Model index 0 prints no title, so the output has 19 header lines before the 400 samples.
  const std::vector<std::string> lines = Lines(Convert(record, 0));
  ASSERT_EQ(lines.size(), 19u + 400u);
  for (int i = 0; i < 400; ++i) {
    // Stamps in the empty record are all zero.
    std::string expected = "0/0/0,00:00:00";
    for (int column = 0; column < 8; ++column) {
      char buffer[64];
      // Each expected cell is snprintf's output for the sample divided by 10 to the power of the
      // decimal count, so the converter's text must match printf's rounding and sign handling.
      const int n = std::snprintf(buffer, sizeof buffer, formats[column], sampleAt(i) / divisors[column]);
      ASSERT_GT(n, 0);
      expected.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(lines[19 + static_cast<std::size_t>(i)], expected);
  }
}

TEST(TrendCsvConverter, EmptyRingHasNoSampleLines) {
  Bytes record = test::WorkedRecord();
  // Count 0 makes the ring empty. The period then shows stamp 0 at both ends, and the text stops
  // after the unit row.
  PutWord(record, 216, 0);
  PutStamp(record, 0, 2020, 2, 29, 1, 2, 3);
  const std::vector<std::string> lines = Lines(Convert(record, 1));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[3], "Storing periold,2020/02/29,01:02:03,-,2020/02/29,01:02:03");
  EXPECT_EQ(lines[4], "Number of samples,0");
  EXPECT_EQ(lines[20], ",,U11,U12,U13,U14,,,,");
}

// Fresh memory holds anything in the index of an empty ring.
TEST(TrendCsvConverter, EmptyRingIgnoresItsLatestIndex) {
  // Latest values outside 0..399, 0xFFFF included, are accepted when the count is 0. In
  // RefusedRecordsAppendNothing, by contrast, latest -1 and 400 refuse a record that has samples.
  for (const int latest : {400, -1, 0xFFFF, 0x7FFF}) {
    SCOPED_TRACE(latest);
    Bytes record = test::WorkedRecord();
    PutWord(record, 214, latest);
    PutWord(record, 216, 0);
    PutStamp(record, 0, 2020, 2, 29, 1, 2, 3);
    const std::vector<std::string> lines = Lines(Convert(record, 1));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[3], "Storing periold,2020/02/29,01:02:03,-,2020/02/29,01:02:03");
    EXPECT_EQ(lines[4], "Number of samples,0");
  }
}

TEST(TrendCsvConverter, FullRingWalksAllEntriesFromTheOldest) {
  Bytes record = test::EmptyRecord();
  // Latest 9 and count 400 make the ring full, with its oldest entry at index 10, right after the
  // latest.
  PutWord(record, 214, 9);
  PutWord(record, 216, 400);
  // Source code 1 makes LP1 CH1 a PV channel.
  PutWord(record, 218, 1);
  PutWord(record, 98, 10000);  // LP1 CH1 range 0..10000: the value is the sample
  for (int i = 0; i < 400; ++i) {
    PutLoop1Sample(record, 0, i, i);
    // Year 2000 + i tells which index each line came from.
    PutStamp(record, i, 2000 + i, 1, 1, 0, 0, 0);
  }
  const std::vector<std::string> lines = Lines(Convert(record, 0));
  ASSERT_EQ(lines.size(), 19u + 400u);
  // The period runs from the oldest stamp, index 10 in 2010, to the latest, index 9 in 2009.
  EXPECT_EQ(lines[1], "Storing periold,2010/01/01,00:00:00,-,2009/01/01,00:00:00");
  for (int k = 0; k < 400; ++k) {
    // Line k is entry (10 + k) % 400, which wraps from 399 to 0 after k = 389.
    const int index = (10 + k) % 400;
    EXPECT_EQ(lines[19 + static_cast<std::size_t>(k)],
              std::to_string(2000 + index) + "/1/1,00:00:00," + std::to_string(index) + ",0,0,0,0,0,0,0");
  }
}

TEST(TrendCsvConverter, DeviceTextsStayInsideTheirFields) {
  // Loop 1 units are 9-byte fields at 12, 21, 30 and 39, the decimal point bytes sit at 48 to 51,
  // and the tags are 11-byte fields from 52. So the LP1 CH4 tag at 85 ends where the range words
  // begin, at 96.
  Bytes record = test::WorkedRecord();
  // A unit that fills its 9 bytes is followed directly by the next unit.
  PutBytes(record, 12, "ABCDEFGHI");
  PutBytes(record, 21, "XYZ");
  // The last tag of loop 1 fills its 11 bytes up to the range words.
  PutBytes(record, 85, "TTTTTTTTTTT");
  // Puts printable bytes in the lower range word of LP1 CH1, so a tag read past its 11 bytes would
  // pick them up. The channel line shows this word as 16705.
  PutWord(record, 96, 0x4141);
  // The last unit of loop 1, a Shift-JIS degree sign and 7 more bytes, is
  // followed by the decimal point bytes (65 prints no decimals).
  PutBytes(record, 39,
           "\x81\x8e"
           "1234567");
  // Decimal point byte of LP1 CH1, directly after the CH4 unit.
  record[48] = 0x41;
  const std::vector<std::string> lines = Lines(Convert(record, 1));
  ASSERT_GT(lines.size(), 20u);
  // The unit stops at 9 bytes, the lower range prints the patched word, and the decimal point
  // prints 65.
  EXPECT_EQ(lines[8], "LP1 CH1,PV1,,ABCDEFGHI,16705,1000,65");
  EXPECT_EQ(lines[9], "LP1 CH2,SP1,,XYZ,-500,500,1");
  EXPECT_EQ(lines[11], "LP1 CH4,FN1,TTTTTTTTTTT," + test::Sjis(u8"℃") + "1234567,0,10000,3");
  // The tag row shows the full 11-byte tag and nothing of the range word.
  EXPECT_EQ(lines[19], ",,,,,TTTTTTTTTTT,,,,");
  EXPECT_EQ(lines[20], ",,ABCDEFGHI,XYZ,U13," + test::Sjis(u8"℃") + "1234567,,,,");
}

TEST(TrendCsvConverter, RefusedRecordsAppendNothing) {
  struct Case {
    const char* what;
    Bytes record;
  };
  // Copy of the worked record with one word replaced.
  auto withWord = [](std::size_t off, int value) {
    Bytes r = test::WorkedRecord();
    PutWord(r, off, value);
    return r;
  };
  Bytes shorter = test::WorkedRecord();
  shorter.pop_back();
  Bytes longer = test::WorkedRecord();
  longer.push_back(0);
  // Each case breaks one rule: a size of exactly 13034 bytes, a count from 0 to 400, or a latest
  // index from 0 to 399 while the record has samples.
  const Case cases[] = {
      {"empty", Bytes{}},
      {"13033 bytes", shorter},
      {"13035 bytes", longer},
      {"count -1", withWord(216, -1)},
      {"count 401", withWord(216, 401)},
      {"count -32768", withWord(216, -32768)},
      {"latest -1", withWord(214, -1)},
      {"latest 400", withWord(214, 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Text starts non-empty, so the check below proves that a refusal neither appends nor erases
    // anything.
    std::string text = "kept";
    EXPECT_EQ(data::TrendCsvConverter().Convert(c.record, text, 1), -1);
    EXPECT_EQ(text, "kept");
  }
}

TEST(TrendCsvConverter, AppendsToExistingText) {
  std::string text = "before\n";
  ASSERT_EQ(data::TrendCsvConverter().Convert(test::WorkedRecord(), text, 1), 0);
  // 31 characters cover before\n and the title line, so the conversion goes after the existing
  // text.
  EXPECT_EQ(text.substr(0, 31), "before\nKRT610 Short trend data\n");
}

// ---- TrendWriter ----

std::string CrLf(const std::vector<std::string>& lines) {
  // Writer output ends every line with CRLF, the last line included.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(TrendWriter, WritesTheCsvWithCrLf) {
  test::TempDir dir;
  const std::string path = dir.File("20120307_143826.csv");
  // A longer earlier file at the same path must leave no trailing bytes behind.
  test::WriteWholeFile(path, "an older export that is much longer than nothing");
  TrendWriter writer;
  EXPECT_EQ(writer.Write(test::WorkedRecord(), path, 1), 0);
  // The file is exactly kWorkedCsv with CRLF endings.
  EXPECT_EQ(test::ReadWholeFile(path), CrLf(kWorkedCsv));
}

TEST(TrendWriter, Utf8IsTheShiftJisFileConvertedAfterAByteOrderMark) {
  Bytes record = test::WorkedRecord();
  // The function channel's tag and unit in Shift-JIS, the unit filled up with zeros.
  PutBytes(record, 85, test::Sjis(u8"温度１"));
  PutBytes(record, 39, test::Sjis(u8"℃") + std::string(7, '\0'));
  test::TempDir dir;
  TrendWriter writer;
  ASSERT_EQ(writer.Write(record, dir.File("sjis.csv"), 1), 0);
  ASSERT_EQ(writer.Write(record, dir.File("utf8.csv"), 1, CsvEncoding::kUtf8), 0);
  const std::string sjis = test::ReadWholeFile(dir.File("sjis.csv"));
  const std::string utf8 = test::ReadWholeFile(dir.File("utf8.csv"));
  // The default encoding is Shift-JIS with no byte order mark, and the unit's zero padding is not
  // printed.
  EXPECT_EQ(sjis.find("\xEF\xBB\xBF"), std::string::npos);
  EXPECT_NE(sjis.find(test::Sjis(u8"LP1 CH4,FN1,温度１,℃,0,10000,3\r\n")), std::string::npos);
  // The UTF-8 file is the byte order mark followed by the Shift-JIS file converted as a whole, so
  // both carry the same text.
  EXPECT_EQ(utf8, "\xEF\xBB\xBF" + test::Utf8FromSjis(sjis));
  EXPECT_NE(utf8.find("LP1 CH4,FN1,\xE6\xB8\xA9\xE5\xBA\xA6\xEF\xBC\x91,\xE2\x84\x83,0,10000,3\r\n"),
            std::string::npos);
}

// A tag byte that is not Shift-JIS: the Shift-JIS file keeps it, the UTF-8
// file shows U+FFFD, and the writer says so.
TEST(TrendWriter, SaysWhenUtf8ReplacedADeviceByte) {
  Bytes record = test::WorkedRecord();
  PutBytes(record, 85, "T\xFFG");
  test::TempDir dir;
  TrendWriter writer;
  ASSERT_EQ(writer.Write(record, dir.File("sjis.csv"), 1), 0);
  // Shift-JIS output keeps device bytes as they are, so nothing counts as replaced.
  EXPECT_FALSE(writer.LastTextReplaced());
  EXPECT_NE(test::ReadWholeFile(dir.File("sjis.csv")).find("T\xFFG"), std::string::npos);
  ASSERT_EQ(writer.Write(record, dir.File("utf8.csv"), 1, CsvEncoding::kUtf8), 0);
  // Converting to UTF-8 replaced the 0xFF byte with U+FFFD.
  EXPECT_TRUE(writer.LastTextReplaced());
  EXPECT_NE(test::ReadWholeFile(dir.File("utf8.csv")).find("T\xEF\xBF\xBDG"), std::string::npos);
  ASSERT_EQ(writer.Write(test::WorkedRecord(), dir.File("plain.csv"), 1, CsvEncoding::kUtf8), 0);
  // The flag describes only the last write, so a clean record clears it.
  EXPECT_FALSE(writer.LastTextReplaced());
}

TEST(TrendWriter, MissingFolderCannotBeOpened) {
  test::TempDir dir;
  TrendWriter writer;
  // Returns -1 when the file cannot be opened; the writer does not create the missing folder.
  EXPECT_EQ(writer.Write(test::WorkedRecord(), dir.File("missing/trend.csv"), 1), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
}

TEST(TrendWriter, RefusedRecordTouchesNoFile) {
  test::TempDir dir;
  TrendWriter writer;
  Bytes record = test::WorkedRecord();
  PutWord(record, 216, 401);
  // Returns -3 for a record the converter refuses, and no file is created, so the folder stays
  // empty.
  EXPECT_EQ(writer.Write(record, dir.File("new.csv"), 1), -3);
  // A zero record of 13033 bytes fails the size check the same way.
  EXPECT_EQ(writer.Write(Bytes(13033, 0), dir.File("new.csv"), 1), -3);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  const std::string existing = dir.File("old.csv");
  test::WriteWholeFile(existing, "previous");
  // An existing file at the path keeps its content.
  EXPECT_EQ(writer.Write(record, existing, 1), -3);
  EXPECT_EQ(test::ReadWholeFile(existing), "previous");
}

// Every write to a file fails as on a full disk.
class FullDisk : public FileSystem {
 public:
  // Fails every write with ENOSPC, while opens and all other calls go to FileSystem.
  ssize_t Write(int, const void*, std::size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST(TrendWriter, FailedWriteKeepsThePreviousFile) {
  test::TempDir dir;
  const std::string path = dir.File("trend.csv");
  test::WriteWholeFile(path, "previous");
  FullDisk disk;
  TrendWriter writer(disk);
  // Returns -2 when writing fails.
  EXPECT_EQ(writer.Write(test::WorkedRecord(), path, 1), -2);
  EXPECT_EQ(test::ReadWholeFile(path), "previous");
  // Only the previous file remains in the folder, so the failed attempt leaves no other file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace krt::trend
