// A file opened as a short-trend CSV, given to the reader as it came. Its
// first bytes also make a record whose CSV, in both character sets, must
// read back with every sample.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "base/csv_encoding.hpp"
#include "fuzz/fuzz_support.hpp"
#include "trend/trend_csv_converter.hpp"
#include "trend/trend_csv_parser.hpp"
#include "trend/trend_record.hpp"

namespace {

namespace trend = krt::trend;

void CheckRefusalOrTable(const trend::TrendParse& parse) {
  if (parse.table) {
    FUZZ_CHECK(parse.table->samples.size() <= 400);
  } else {
    FUZZ_CHECK(parse.problem.line >= 1);
    FUZZ_CHECK(!parse.problem.expected.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  CheckRefusalOrTable(trend::ParseTrendCsv(file));

  // Whatever the converter writes, the reader takes back.
  krt::Bytes record(data, data + size);
  record.resize(trend::kRecordSize, 0);
  std::string text;
  if (data::TrendCsvConverter().Convert(record, text, static_cast<unsigned int>(size % 13)) != 0) return 0;
  const krt::Bytes host = trend::ConvertTrendOrder(record);
  const std::optional<trend::Ring> ring = trend::ReadRing(host);
  FUZZ_CHECK(ring.has_value());
  // A device text holding a comma or a line end cannot be told apart from
  // the file's own separators; only such records may be refused.
  bool separatorInText = false;
  for (int c = 0; c < static_cast<int>(trend::layout::kChannels); ++c) {
    const trend::Channel ch = trend::ReadChannel(host, c / 4, c % 4);
    for (const std::string_view t : {ch.unit, ch.IsFunction() ? ch.tag : std::string_view()})
      if (t.find_first_of(",\r\n") != std::string_view::npos) separatorInText = true;
  }
  for (const krt::CsvEncoding encoding : {krt::CsvEncoding::kShiftJis, krt::CsvEncoding::kUtf8}) {
    const trend::TrendParse parse = trend::ParseTrendCsv(krt::EncodeCsv(krt::ToCrLf(text), encoding));
    if (!parse.table) {
      FUZZ_CHECK(separatorInText);
      continue;
    }
    FUZZ_CHECK(parse.table->samples.size() == static_cast<std::size_t>(ring->count));
  }
  return 0;
}
