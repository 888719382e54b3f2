#pragma once
// Reading a short-trend CSV file written by this program back into values:
// the header, the eight channels and the samples, in either character set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv_encoding.hpp"
#include "trend/trend_record.hpp"

namespace krt::trend {

// A date and time as the file writes it: the device's own local time,
// fields as stored (not checked against a calendar).
struct CsvTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const CsvTime&) const = default;
};

struct CsvChannel {
  std::string name;       // "LP1 CH1"
  std::string data_type;  // "PV1", "SV1", "None", or empty for an unknown source
  std::string tag;        // UTF-8
  std::string unit;       // UTF-8
  int lower = 0;          // lower and upper range, before the decimal point is applied
  int upper = 0;
  int decimal_point = 0;  // as stored, 0..255
  int decimals = 0;       // the decimals its values are written with (Decimals of the above)
  bool Used() const { return data_type != "None"; }
  // The range in the channel's unit.
  double LowerValue() const;
  double UpperValue() const;
};

struct CsvSample {
  CsvTime time;
  std::array<double, layout::kChannels> values{};
};

struct TrendTable {
  CsvEncoding encoding = CsvEncoding::kShiftJis;
  std::string title;          // the model's title line; empty when the file has none
  std::string interval_text;  // "10 sec", or "(null)" for an interval without a name
  int interval_seconds = 0;   // 0 when unnamed
  CsvTime from, to;           // the storing period
  std::string status;         // "Storing", "Pause" or "Previous data"
  std::array<CsvChannel, layout::kChannels> channels;
  std::vector<CsvSample> samples;
};

// A file that is not a short-trend CSV: the 1-based line that is not as
// expected and what was expected there.
struct CsvProblem {
  int line = 0;
  std::string expected;
  // "line 5: expected ..."
  std::string Text() const;
};

struct TrendParse {
  std::optional<TrendTable> table;
  CsvProblem problem;  // set when table is empty
};

// A full record's CSV is under 64 KiB; a file far larger is not one and is
// refused before it is read.
inline constexpr std::size_t kMaxTrendCsvBytes = std::size_t{1024} * 1024;

// The whole file's bytes: Shift-JIS, or UTF-8 after a byte-order mark. Line
// ends CR LF or LF.
TrendParse ParseTrendCsv(std::string_view file);

// Seconds from 1970-01-01 00:00:00 of a time taken as a calendar date, for
// placing samples on a time axis; months and days out of range are counted on.
std::int64_t SecondsOf(const CsvTime& time);
CsvTime TimeOfSeconds(std::int64_t seconds);

}  // namespace krt::trend
