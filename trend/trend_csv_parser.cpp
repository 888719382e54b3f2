/*
 * Reads CSV text in the converter's exact layout back into a TrendTable. The expected order is an
 * optional model title with a blank line, the header block, the channel table, the sample
 * headings, and then exactly the announced number of samples followed by the end of the file.
 * Lines hands out one line at a time and counts them; any mismatch throws a Refusal naming what
 * was expected, and ParseTrendCsv catches it and returns it with that line number as a CsvProblem.
 * A leading UTF-8 byte order mark marks tags and units as UTF-8; for any other encoding they pass
 * through ShiftJisToUtf8. SecondsOf and TimeOfSeconds convert stamps to and from seconds counted
 * from 1970-01-01.
 */
#include "trend/trend_csv_parser.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/model_table.hpp"
#include "base/shift_jis.hpp"
#include "listing/listing.hpp"

namespace krt::trend {
namespace {

// Both headings must match the converter's text byte for byte, since Exact compares whole lines.
constexpr std::string_view kChannelHeading =
    "Trend channel,Data type,Tag No.,Unit,Lower range,Upper range,Decimal point";
constexpr std::string_view kSampleHeading = "Date,Time,LP1 CH1,LP1 CH2,LP1 CH3,LP1 CH4,LP2 CH1,LP2 CH2,LP2 CH3,LP2 CH4";
constexpr int kMaxTitleModels = 64;  // more than the model table will ever hold

// Thrown inside the parser only; ParseTrendCsv turns it into a CsvProblem.
struct Refusal {
  std::string expected;
};

// Walks the text line by line, with pos_ as the start of the next line and number_ as the count of
// lines requested so far.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  int Number() const { return number_; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The next line without its line end; refused at the end of the file.
  std::string_view Next(std::string_view expected) {
    // The count rises before the end check, so a refusal at the end of the file reports the line
    // that should have followed the last one.
    ++number_;
    if (AtEnd()) throw Refusal{std::string(expected) + ", not the end of the file"};
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    // For a last line with no '\n', pos_ moves one past the size, and AtEnd's >= still treats that
    // as the end; a final '\n' leaves pos_ equal to the size, so it never produces an extra empty
    // line.
    pos_ = end + 1;
    // Removing a trailing CR makes CRLF files read the same as LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  void Exact(std::string_view want) {
    if (Next("\"" + std::string(want) + "\"") != want) throw Refusal{"\"" + std::string(want) + "\""};
  }
  void Empty() {
    if (!Next("an empty line").empty()) throw Refusal{"an empty line"};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// There is no quoting, so n commas always give n + 1 fields; an empty line gives one empty field,
// and "a,,b" gives three fields.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = line.find(',', pos);
    if (comma == std::string_view::npos) {
      fields.push_back(line.substr(pos));
      return fields;
    }
    fields.push_back(line.substr(pos, comma - pos));
    pos = comma + 1;
  }
}

template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// For example, "65535" is accepted, while "65536" and "-0" are refused.
std::optional<unsigned> Word(std::string_view text) {
  // Stamp fields are unsigned 16-bit words; the file never signs them.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const std::optional<unsigned> v = Number<unsigned>(text);
  if (!v || *v > 0xFFFF) return std::nullopt;
  return v;
}

// "2012/03/07" and "14:38:26" (padded or not: the period pads, sample lines
// pad only the time).
std::optional<CsvTime> ParseTime(std::string_view date, std::string_view time) {
  const std::vector<std::string_view> d = Split(date);
  if (d.size() != 1) return std::nullopt;
  CsvTime t;
  unsigned* dateParts[] = {&t.year, &t.month, &t.day};
  unsigned* timeParts[] = {&t.hour, &t.minute, &t.second};
  // The first two fields end at the separator and the third runs to the end, so "14:38:26:00"
  // leaves "26:00" as the seconds, which Word refuses.
  const auto parts = [](std::string_view text, char sep, unsigned* const(&out)[3], std::size_t minDigits) {
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t end = i < 2 ? text.find(sep, pos) : text.size();
      if (end == std::string_view::npos) return false;
      const std::string_view field = text.substr(pos, end - pos);
      if (field.size() < minDigits) return false;
      const std::optional<unsigned> v = Word(field);
      if (!v) return false;
      *out[i] = *v;
      pos = end + 1;
    }
    return true;
  };
  // Date parts need at least one digit and time parts need two, so "2012/3/7" is accepted but
  // "14:8:26" is refused.
  if (!parts(date, '/', dateParts, 1) || !parts(time, ':', timeParts, 2)) return std::nullopt;
  return t;
}

std::string ToUtf8(std::string_view text, CsvEncoding encoding) {
  return encoding == CsvEncoding::kUtf8 ? std::string(text) : ShiftJisToUtf8(text);
}

// Accepts any name that VariableName gives for the codes 0..10 under either naming setting, since
// the file does not record which setting produced it.
bool IsDataType(std::string_view name) {
  if (name.empty()) return true;  // a source code without a name
  for (int alt = 0; alt <= 1; ++alt) {
    for (int code = 0; code <= kSourceLastFunction; ++code) {
      if (listing::VariableName(code, alt) == name) return true;
    }
  }
  return false;
}

// The line must equal the non-empty title of some model index below kMaxTitleModels, and the blank
// line the converter writes after a title must follow it.
void ParseTitle(Lines& lines, TrendTable& table, std::string_view first) {
  for (int model = 0; model < kMaxTitleModels; ++model) {
    const models::Model* m = models::ByIndex(model);
    if (m != nullptr && !m->trend_title.empty() && m->trend_title == first) {
      table.title = std::string(first);
      lines.Empty();
      return;
    }
  }
  throw Refusal{"a model's title or \"Storing interval,...\""};
}

void ParseHeader(Lines& lines, TrendTable& table, int& count) {
  constexpr std::string_view kIntervalPrefix = "Storing interval,";
  std::string_view line = lines.Next("a model's title or \"Storing interval,...\"");
  // A first line that is not the interval line is taken as a title, so the interval line is then
  // expected on the next line.
  if (line.substr(0, kIntervalPrefix.size()) != kIntervalPrefix) {
    ParseTitle(lines, table, line);
    line = lines.Next("\"Storing interval,...\"");
  }
  if (line.substr(0, kIntervalPrefix.size()) != kIntervalPrefix) throw Refusal{"\"Storing interval,...\""};
  table.interval_text = std::string(line.substr(kIntervalPrefix.size()));
  // "(null)" counts as named but matches no choice, so interval_seconds keeps the value the table
  // already held.
  bool named = table.interval_text == "(null)";
  for (const listing::Choice& c : listing::choices::kStoringInterval) {
    if (table.interval_text == c.text) {
      table.interval_seconds = c.key;
      named = true;
    }
  }
  if (!named) throw Refusal{"a storing interval such as \"Storing interval,10 sec\""};

  const std::vector<std::string_view> period = Split(lines.Next("\"Storing periold,...\""));
  const auto from = period.size() == 6 ? ParseTime(period[1], period[2]) : std::nullopt;
  const auto to = period.size() == 6 ? ParseTime(period[4], period[5]) : std::nullopt;
  // Beyond ParseTime's checks, both period dates must be at least 10 characters long, which is the
  // padded form "2012/03/07" that the converter writes here.
  if (period.size() != 6 || period[0] != "Storing periold" || period[3] != "-" || !from || !to ||
      period[1].size() < 10 || period[4].size() < 10)
    throw Refusal{"\"Storing periold,YYYY/MM/DD,hh:mm:ss,-,YYYY/MM/DD,hh:mm:ss\""};
  table.from = *from;
  table.to = *to;

  const std::vector<std::string_view> number = Split(lines.Next("\"Number of samples,...\""));
  const std::optional<int> n = number.size() == 2 ? Number<int>(number[1]) : std::nullopt;
  if (number.size() != 2 || number[0] != "Number of samples" || !n || *n < 0 || *n > layout::kRingSize)
    throw Refusal{"\"Number of samples,N\" with N from 0 to 400"};
  count = *n;

  const std::vector<std::string_view> status = Split(lines.Next("\"Storing status,...\""));
  if (status.size() != 2 || status[0] != "Storing status" ||
      (status[1] != "Storing" && status[1] != "Pause" && status[1] != "Previous data"))
    throw Refusal{"\"Storing status,\" and Storing, Pause or Previous data"};
  table.status = std::string(status[1]);
  lines.Empty();
}

void ParseChannels(Lines& lines, TrendTable& table) {
  lines.Exact(kChannelHeading);
  for (std::size_t i = 0; i < layout::kChannels; ++i) {
    CsvChannel& ch = table.channels[i];
    ch.name = "LP" + std::to_string(i / layout::kChannelsPerLoop + 1) + " CH" +
              std::to_string(i % layout::kChannelsPerLoop + 1);
    const std::string expected = "the channel line of " + ch.name;
    const std::vector<std::string_view> f = Split(lines.Next(expected));
    // A line with more than seven fields whose name, data type and last three numbers are still
    // right means a comma inside the tag or the unit; for example, the tag "A,B" gives eight
    // fields. Such a line gets its own message instead of the generic refusal.
    if (f.size() > 7 && f[0] == ch.name && IsDataType(f[1]) && Number<int>(f[f.size() - 3]) &&
        Number<int>(f[f.size() - 2]) && Number<int>(f[f.size() - 1])) {
      // The device's tag and unit are written as they are, so a comma in
      // either splits the line into more fields than it can be read back from.
      throw Refusal{expected + " with seven fields; its tag or unit holds a comma, and such a file cannot be read"};
    }
    if (f.size() != 7 || f[0] != ch.name || !IsDataType(f[1])) throw Refusal{expected};
    const std::optional<int> lower = Number<int>(f[4]);
    const std::optional<int> upper = Number<int>(f[5]);
    const std::optional<int> point = Number<int>(f[6]);
    // The ranges must fit int16 and the decimal point must fit uint8, the widths they have in the
    // record.
    if (!lower || !upper || !point || *lower < INT16_MIN || *lower > INT16_MAX || *upper < INT16_MIN ||
        *upper > INT16_MAX || *point < 0 || *point > 255)
      throw Refusal{expected + " with its ranges and decimal point"};
    ch.data_type = std::string(f[1]);
    ch.tag = ToUtf8(f[2], table.encoding);
    ch.unit = ToUtf8(f[3], table.encoding);
    ch.lower = *lower;
    ch.upper = *upper;
    ch.decimal_point = *point;
    // Decimals is what the converter used to print this channel's values, so stored points above 5
    // expect values with no decimals.
    ch.decimals = Decimals(static_cast<std::uint8_t>(*point));
  }
  lines.Empty();
}

// The three lines under the sample heading repeat the channel table's data
// types, tags and units; `column` picks which.
void ParseHeadingRow(Lines& lines, const TrendTable& table, std::string_view what, std::string CsvChannel::*member,
                     bool converted) {
  const std::string expected = "the channels' " + std::string(what) + " under the sample heading";
  const std::string_view line = lines.Next(expected);
  const std::vector<std::string_view> f = Split(line);
  // The first two fields sit under Date and Time and must be empty.
  if (f.size() != 2 + layout::kChannels || !f[0].empty() || !f[1].empty()) throw Refusal{expected};
  for (std::size_t i = 0; i < layout::kChannels; ++i) {
    const std::string value = converted ? ToUtf8(f[2 + i], table.encoding) : std::string(f[2 + i]);
    if (value != table.channels[i].*member) throw Refusal{expected + " as in the channel table"};
  }
}

void ParseSamples(Lines& lines, TrendTable& table, int count) {
  lines.Exact(kSampleHeading);
  ParseHeadingRow(lines, table, "data types", &CsvChannel::data_type, false);
  ParseHeadingRow(lines, table, "tags", &CsvChannel::tag, true);
  ParseHeadingRow(lines, table, "units", &CsvChannel::unit, true);
  table.samples.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const std::string expected =
        "sample " + std::to_string(k + 1) + " of " + std::to_string(count) + " (date, time and eight values)";
    const std::vector<std::string_view> f = Split(lines.Next(expected));
    if (f.size() != 2 + layout::kChannels) throw Refusal{expected};
    const std::optional<CsvTime> time = ParseTime(f[0], f[1]);
    if (!time) throw Refusal{expected};
    CsvSample sample{*time, {}};
    for (std::size_t i = 0; i < layout::kChannels; ++i) {
      const std::string_view v = f[2 + i];
      const int decimals = table.channels[i].decimals;
      // Written with exactly the channel's decimals, so anything else was not written by us.
      const std::size_t point = v.find('.');
      // A channel with 2 decimals must give a value like "12.34", so "12.3" and "12" are refused;
      // with 0 decimals, any '.' is refused.
      const bool shaped =
          decimals == 0 ? point == std::string_view::npos
                        : point != std::string_view::npos && v.size() - point - 1 == static_cast<std::size_t>(decimals);
      // Restricting the characters rules out exponents, "inf" and "nan", which from_chars would
      // otherwise accept.
      const bool plain = v.find_first_not_of("-.0123456789") == std::string_view::npos;
      const std::optional<double> value = shaped && plain ? Number<double>(v) : std::nullopt;
      if (!value || !std::isfinite(*value)) {
        throw Refusal{expected + "; the value of " + table.channels[i].name + " with " + std::to_string(decimals) +
                      " decimals"};
      }
      sample.values[i] = *value;
    }
    table.samples.push_back(sample);
  }
  // Anything after the last sample, even one empty line, is refused; the call to Next only
  // advances the line count so the problem points at that extra line.
  if (!lines.AtEnd()) {
    lines.Next("");
    throw Refusal{"the end of the file after " + std::to_string(count) + " samples"};
  }
}

}  // namespace

// The stored integer is scaled by the channel's decimals; for example, lower 500 with 2 decimals
// gives 5.0.
double CsvChannel::LowerValue() const {
  return lower / std::pow(10.0, decimals);
}
double CsvChannel::UpperValue() const {
  return upper / std::pow(10.0, decimals);
}

std::string CsvProblem::Text() const {
  return "line " + std::to_string(line) + ": expected " + expected;
}

TrendParse ParseTrendCsv(std::string_view file) {
  TrendTable table;
  if (file.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    table.encoding = CsvEncoding::kUtf8;
    file.remove_prefix(kUtf8ByteOrderMark.size());
  }
  Lines lines(file);
  try {
    int count = 0;
    ParseHeader(lines, table, count);
    ParseChannels(lines, table);
    ParseSamples(lines, table, count);
  } catch (const Refusal& refusal) {
    // The partly filled table is discarded; the line number is Lines' count at the moment of the
    // throw.
    return {std::nullopt, {lines.Number(), refusal.expected}};
  }
  return {std::move(table), {}};
}

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Counting years from March puts the leap day at the end of the year; DaysFromCivil(1970, 1, 1)
  // works out as 719468 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
}  // namespace

std::int64_t SecondsOf(const CsvTime& t) {
  // Months beyond 12 carry into years, so every stored word gives some moment.
  const std::int64_t months = static_cast<std::int64_t>(t.year) * 12 + (t.month == 0 ? 0 : t.month - 1);
  const std::int64_t days = DaysFromCivil(months / 12, months % 12 + 1, 1) + (t.day == 0 ? 0 : t.day - 1);
  return days * 86400 + static_cast<std::int64_t>(t.hour) * 3600 + static_cast<std::int64_t>(t.minute) * 60 +
         static_cast<std::int64_t>(t.second);
}

CsvTime TimeOfSeconds(std::int64_t seconds) {
  // Division truncates towards zero, so a negative remainder is moved into 0..86399; for example,
  // -1 gives day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The inverse of DaysFromCivil.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  CsvTime t;
  t.year = static_cast<unsigned>(y);
  t.month = static_cast<unsigned>(m);
  t.day = static_cast<unsigned>(d);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>(rest % 3600 / 60);
  t.second = static_cast<unsigned>(rest % 60);
  return t;
}

}  // namespace krt::trend
