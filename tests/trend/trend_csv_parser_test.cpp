// Short-trend CSV files as this program writes them, read back; and files
// that are not such a CSV, refused at the line that is wrong.

#include "trend/trend_csv_parser.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "support/sjis.hpp"
#include "support/temp_dir.hpp"
#include "trend/trend_writer.hpp"
#include "trend/worked_record.hpp"

namespace krt::trend {
namespace {

using test::PutBytes;
using test::PutLoop1Sample;
using test::PutStamp;
using test::PutWord;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file TrendWriter makes of `record`, as bytes.
std::string Written(const Bytes& record, unsigned int modelIndex, CsvEncoding encoding = CsvEncoding::kShiftJis) {
  // Every call writes into its own temporary folder, which is removed on return once the bytes
  // have been read.
  test::TempDir dir;
  const std::string path = dir.File("trend.csv");
  TrendWriter writer;
  // EXPECT rather than ASSERT, because the helper returns a value. After a failed write the
  // returned text is empty, and the parse then fails visibly.
  EXPECT_EQ(writer.Write(record, path, modelIndex, encoding), kWriteOk);
  return ReadFile(path);
}

TrendTable Parsed(const std::string& file) {
  TrendParse parse = ParseTrendCsv(file);
  EXPECT_TRUE(parse.table.has_value()) << parse.problem.Text();
  // An empty table lets the calling test go on and report its own mismatches.
  return parse.table.value_or(TrendTable{});
}

// A record of `count` samples ending at ring index `latest`, one a second
// from 2026-05-01 23:59:50; loop 1 CH1 holds sample k as its k-th value.
Bytes RingRecord(int latest, int count) {
  Bytes r = test::EmptyRecord();
  PutWord(r, 212, 1);
  PutWord(r, 214, latest);
  PutWord(r, 216, count);
  PutWord(r, 218, 1);  // LP1 CH1: PV1
  PutWord(r, 96, 0);
  PutWord(r, 98, 10000);
  // First ring index of the oldest sample. For latest 5 and count 8 it is (5-8+1+400)%400 = 398,
  // so samples sit at 398, 399 and 0 to 5. A count of 0 gives 0 and no samples.
  const int start = count == 0 ? 0 : (latest - count + 1 + 400) % 400;
  for (int k = 0; k < count; ++k) {
    const int i = (start + k) % 400;
    // Seconds run on from 23:59:50. For k = 10, second 60 gives day 1+(86340+60)/86400 = 2, hour
    // (23+1)%24 = 0, minute (59+1)%60 = 0 and second 0, which is 2026/05/02 00:00:00.
    const int second = 50 + k;
    PutStamp(r, i, 2026, 5, 1 + (23 * 3600 + 59 * 60 + second) / 86400, (23 + (59 * 60 + second) / 3600) % 24,
             (59 + second / 60) % 60, second % 60);
    PutLoop1Sample(r, 0, i, k);
  }
  return r;
}

TEST(TrendCsvParser, WorkedRecordInBothCharacterSets) {
  // SCOPED_TRACE labels any failure with the encoding's integer value.
  for (const CsvEncoding encoding : {CsvEncoding::kShiftJis, CsvEncoding::kUtf8}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    const TrendTable t = Parsed(Written(test::WorkedRecord(), 1, encoding));
    EXPECT_EQ(t.encoding, encoding);
    EXPECT_EQ(t.title, "KRT610 Short trend data");
    EXPECT_EQ(t.interval_text, "10 sec");
    EXPECT_EQ(t.interval_seconds, 10);
    EXPECT_EQ(t.from, (CsvTime{2012, 3, 7, 14, 38, 26}));
    EXPECT_EQ(t.to, (CsvTime{2012, 3, 7, 14, 39, 36}));
    EXPECT_EQ(t.status, "Pause");
    // With decimal point 3, the upper raw value 10000 reads as 10.0.
    const CsvChannel& fn = t.channels[3];
    EXPECT_EQ(fn.name, "LP1 CH4");
    EXPECT_EQ(fn.data_type, "FN1");
    EXPECT_EQ(fn.tag, "TAG14");
    EXPECT_EQ(fn.unit, "U14");
    EXPECT_EQ(fn.lower, 0);
    EXPECT_EQ(fn.upper, 10000);
    EXPECT_EQ(fn.decimal_point, 3);
    EXPECT_DOUBLE_EQ(fn.UpperValue(), 10.0);
    EXPECT_TRUE(t.channels[0].Used());
    EXPECT_FALSE(t.channels[4].Used());
    ASSERT_EQ(t.samples.size(), 8u);
    // Negative values at decimal points 0 to 3: -39, -39.8, 0.97, -0.398.
    const double first[4] = {-39, -39.8, 0.97, -0.398};
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(t.samples[0].values[static_cast<std::size_t>(c)], first[c]) << c;
    EXPECT_EQ(t.samples[0].time, (CsvTime{2012, 3, 7, 14, 38, 26}));
    EXPECT_DOUBLE_EQ(t.samples[6].values[1], -3276.8);
    EXPECT_DOUBLE_EQ(t.samples[7].values[3], 0.025);
  }
}

TEST(TrendCsvParser, EveryModelTitle) {
  // Checks indices 0 to 12, and each must give the title TrendTitle returns for it.
  for (unsigned int model = 0; model <= 12; ++model) {
    SCOPED_TRACE(model);
    const TrendTable t = Parsed(Written(test::WorkedRecord(), model));
    EXPECT_EQ(t.title, TrendTitle(model));
    EXPECT_EQ(t.samples.size(), 8u);
  }
}

TEST(TrendCsvParser, RingsOfEverySize) {
  struct Case {
    int latest;
    int count;
  };
  // Empty memory, one sample, a full ring, and one that wraps from 399 to 0.
  for (const Case c : {Case{7, 0}, Case{0, 1}, Case{399, 400}, Case{5, 8}, Case{120, 400}}) {
    SCOPED_TRACE(testing::Message() << c.latest << "/" << c.count);
    const TrendTable t = Parsed(Written(RingRecord(c.latest, c.count), 11));
    ASSERT_EQ(t.samples.size(), static_cast<std::size_t>(c.count));
    for (int k = 0; k < c.count; ++k) {
      // The expected value is k carried through the 0 to 10000 range, and ASSERT_DOUBLE_EQ absorbs
      // the rounding.
      ASSERT_DOUBLE_EQ(t.samples[static_cast<std::size_t>(k)].values[0], k / 10000.0 * 10000.0) << k;
    }
    if (c.count > 0) {
      EXPECT_EQ(t.samples.front().time, (CsvTime{2026, 5, 1, 23, 59, 50}));
      // Samples are one second apart, so the last minus the first is count - 1.
      EXPECT_EQ(SecondsOf(t.samples.back().time) - SecondsOf(t.samples.front().time), c.count - 1);
    }
  }
}

TEST(TrendCsvParser, ShiftJisTagsAndUnitsBecomeUtf8) {
  Bytes r = test::WorkedRecord();
  const std::string unit = test::Sjis(u8"℃");
  const std::string tag = test::Sjis(u8"温度表示");  // 表 ends in the byte 0x5C
  // NUL padding fills each fixed-width field: 9 bytes for the unit at offset 12 and 11 bytes for
  // the tag at offset 85.
  PutBytes(r, 12, unit + std::string(9 - unit.size(), '\0'));
  PutBytes(r, 85, tag + std::string(11 - tag.size(), '\0'));
  for (const CsvEncoding encoding : {CsvEncoding::kShiftJis, CsvEncoding::kUtf8}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    const TrendTable t = Parsed(Written(r, 3, encoding));
    // Whichever encoding the file uses, the parsed tag and unit come back as UTF-8.
    EXPECT_EQ(t.channels[0].unit, reinterpret_cast<const char*>(u8"℃"));
    EXPECT_EQ(t.channels[3].tag, reinterpret_cast<const char*>(u8"温度表示"));
  }
}

TEST(TrendCsvParser, UnnamedIntervalAndDecimalPointAboveFive) {
  Bytes r = test::WorkedRecord();
  PutWord(r, 212, 45);
  r[48] = 7;  // LP1 CH1: values undivided, without decimals
  const TrendTable t = Parsed(Written(r, 1));
  // Word 45 names no interval, so the text reads "(null)" and the interval counts as 0 seconds.
  EXPECT_EQ(t.interval_text, "(null)");
  EXPECT_EQ(t.interval_seconds, 0);
  EXPECT_EQ(t.channels[0].decimal_point, 7);
  EXPECT_EQ(t.channels[0].decimals, 0);
  // With decimal point 7, the raw value is taken unscaled.
  EXPECT_DOUBLE_EQ(t.samples[2].values[0], 1000);
}

TEST(TrendCsvParser, PlainLineFeedsToo) {
  std::string text;
  // The converter writes the text directly rather than through TrendWriter, and a result of 0
  // means it succeeded.
  ASSERT_EQ(data::TrendCsvConverter().Convert(test::WorkedRecord(), text, 1), 0);
  EXPECT_EQ(Parsed(text).samples.size(), 8u);
}

// A file the worked record writes, with one line changed (1-based), removed
// (empty replacement and `drop`) or text added at the end.
struct Damage {
  const char* what;
  int line;  // 0: append `text` to the end of the file
  const char* text;
  int refused_at;  // the line the message names
};

std::string Damaged(const Damage& d) {
  const std::string good = Written(test::WorkedRecord(), 1);
  if (d.line == 0) return good + d.text;
  std::string out;
  std::size_t pos = 0;
  for (int n = 1; pos < good.size(); ++n) {
    const std::size_t end = good.find("\r\n", pos);
    const std::string line = good.substr(pos, end - pos);
    // This skips the two-byte CRLF that ends the line.
    pos = end + 2;
    if (n == d.line) {
      // A dropped line moves every later line up by one, so the parser meets the next line where
      // it expected the dropped one.
      if (std::string(d.text) == "<drop>") continue;
      out += std::string(d.text) + "\r\n";
    } else {
      out += line + "\r\n";
    }
  }
  return out;
}

TEST(TrendCsvParser, DamagedFilesRefusedAtTheirLine) {
  const Damage cases[] = {
      {"unknown title", 1, "RT999 Short trend data", 1},
      {"no empty line after the title", 2, "x", 2},
      {"interval not in the table", 3, "Storing interval,11 sec", 3},
      {"period without its dash", 4, "Storing periold,2012/03/07,14:38:26,2012/03/07,14:39:36", 4},
      {"period with a bad time", 4, "Storing periold,2012/03/07,14:38,-,2012/03/07,14:39:36", 4},
      {"more than 400 samples", 5, "Number of samples,401", 5},
      {"negative sample count", 5, "Number of samples,-1", 5},
      {"count above the lines", 5, "Number of samples,9", 30},
      {"count below the lines", 5, "Number of samples,7", 29},
      {"unknown status", 6, "Storing status,Running", 6},
      {"channel heading changed", 8, "Trend channel,Data type", 8},
      {"channel out of order", 9, "LP1 CH2,PV1,,U11,0,1000,0", 9},
      {"unknown data type", 9, "LP1 CH1,XX1,,U11,0,1000,0", 9},
      {"range beyond 16 bits", 9, "LP1 CH1,PV1,,U11,0,40000,0", 9},
      {"unit with a comma", 9, "LP1 CH1,PV1,,U,1,0,1000,0", 9},
      {"channel line missing", 16, "<drop>", 16},
      {"sample heading missing", 18, "<drop>", 18},
      {"units differ from the table", 21, ",,U1X,U12,U13,U14,,,,", 21},
      {"value with too many decimals", 22, "2012/3/7,14:38:26,-39,-39.80,0.97,-0.398,0,0,0,0", 22},
      {"value in exponent form", 22, "2012/3/7,14:38:26,1e3,-39.8,0.97,-0.398,0,0,0,0", 22},
      {"value not a number", 23, "2012/3/7,14:38:36,abc,0.0,1.00,0.000,0,0,0,0", 23},
      {"sample without a time", 24, "2012/3/7,1000,1000.0,2.00,10.000,0,0,0,0", 24},
      {"stamp word beyond 16 bits", 24, "2012/3/7,14:38:65536,1000,1000.0,2.00,10.000,0,0,0,0", 24},
      {"a ninth value", 25, "2012/3/7,14:38:56,555,555.5,1.55,5.555,0,0,0,0,0", 25},
      {"text after the samples", 0, "more\r\n", 30},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    const TrendParse parse = ParseTrendCsv(Damaged(d));
    EXPECT_FALSE(parse.table.has_value());
    EXPECT_EQ(parse.problem.line, d.refused_at) << parse.problem.Text();
    // A match at position 0 with rfind checks that the message starts with the prefix.
    EXPECT_EQ(parse.problem.Text().rfind("line " + std::to_string(d.refused_at) + ": expected ", 0), 0u)
        << parse.problem.Text();
  }
}

std::string CutBefore(const std::string& file, const std::string& text) {
  // If the text is not found, npos keeps the whole file.
  return file.substr(0, file.find(text));
}

TEST(TrendCsvParser, RefusalsSayWhatWasExpected) {
  const struct {
    std::string file;
    const char* text;
  } cases[] = {
      {"", "line 1: expected a model's title or \"Storing interval,...\", not the end of the file"},
      {"KRT610 Short trend data\r\nStoring interval,10 sec\r\n", "line 2: expected an empty line"},
      {"Storing interval,10 sec\r\nStoring periold,2012/03/07\r\n",
       "line 2: expected \"Storing periold,YYYY/MM/DD,hh:mm:ss,-,YYYY/MM/DD,hh:mm:ss\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTrendCsv(c.file).problem.Text(), c.text);
}

// The writer keeps a tag's or unit's bytes as the device holds them, comma
// and all; reading such a file back says why it cannot.
TEST(TrendCsvParser, CommaInATagOrUnitNamedInTheRefusal) {
  const struct {
    const char* what;
    std::size_t offset;
    const char* text;
    int line;
    const char* channel;
  } cases[] = {
      {"tag", 85, "FIC,101", 12, "LP1 CH4"},
      {"unit", 12, "m3,h", 9, "LP1 CH1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes record = test::WorkedRecord();
    PutBytes(record, c.offset, c.text);
    const std::string file = Written(record, 1);
    // This makes sure the writer kept the comma, so the refusal can only come from it.
    ASSERT_NE(file.find(c.text), std::string::npos);
    const TrendParse parse = ParseTrendCsv(file);
    EXPECT_FALSE(parse.table.has_value());
    EXPECT_EQ(parse.problem.Text(), "line " + std::to_string(c.line) + ": expected the channel line of " + c.channel +
                                        " with seven fields; its tag or unit holds a comma, and such a file "
                                        "cannot be read");
  }
}

TEST(TrendCsvParser, FilesOfOtherKindsRefused) {
  const struct {
    const char* what;
    std::string file;
    int line;
  } cases[] = {
      {"empty file", "", 1},
      {"byte-order mark only", "\xEF\xBB\xBF", 1},
      {"a configuration listing", "RT610X Parameter list\r\n\r\n", 1},
      {"binary", std::string("\0\x01\x02\xFF", 4), 1},
      {"cut after the header", CutBefore(Written(test::WorkedRecord(), 1), "Trend channel"), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TrendParse parse = ParseTrendCsv(c.file);
    EXPECT_FALSE(parse.table.has_value());
    EXPECT_EQ(parse.problem.line, c.line) << parse.problem.Text();
  }
}

TEST(TrendCsvParser, CalendarSeconds) {
  EXPECT_EQ(SecondsOf({1970, 1, 1, 0, 0, 0}), 0);
  // Calendar seconds since 1970 with no time-zone offset: 2012-03-07 14:38:26 gives 1331131106.
  EXPECT_EQ(SecondsOf({2012, 3, 7, 14, 38, 26}), 1331131106);
  EXPECT_EQ(TimeOfSeconds(1331131106), (CsvTime{2012, 3, 7, 14, 38, 26}));
  // A day past the month's end counts on into the next month.
  EXPECT_EQ(SecondsOf({2012, 2, 30, 0, 0, 0}), SecondsOf({2012, 3, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace krt::trend
