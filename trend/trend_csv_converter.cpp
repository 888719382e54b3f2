/*
 * Turns a device-order short-trend record into CSV text. Convert checks the size, swaps the record
 * to host order with ConvertTrendOrder and reads the ring. It then appends the model title, the
 * header block, the channel table, the sample headings and one row per valid sample to a local
 * string, and only that finished string reaches the caller's text. The eight channels are read
 * once by ReadChannels and shared by the table, the headings and the rows, so every section lists
 * the columns in the same order.
 */
#include "trend/trend_csv_converter.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "base/model_table.hpp"
#include "listing/listing.hpp"
#include "trend/trend_record.hpp"

namespace krt::trend {

namespace {

using listing::FormatText;

// Status 0 reads Storing and 1 reads Pause; every other value, negative ones included, reads
// Previous data, and these three texts are the only ones the parser accepts.
const char* StatusText(int status) {
  switch (status) {
    case 0:
      return "Storing";
    case 1:
      return "Pause";
    default:
      return "Previous data";
  }
}

// The eight channels in column order: LP1 CH1..CH4, then LP2 CH1..CH4.
using Channels = std::array<Channel, layout::kChannels>;

// Column i maps to loop i / 4 and channel i % 4; for example, i = 5 gives loop 1, channel 1, which
// is printed as LP2 CH2.
Channels ReadChannels(ByteView host) {
  Channels channels;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const int column = static_cast<int>(i);
    channels[i] = ReadChannel(host, column / layout::kChannelsPerLoop, column % layout::kChannelsPerLoop);
  }
  return channels;
}

// Only function sources (codes 7..10) print their tag, and every other channel gets an empty
// field; in the worked record TAG14 is printed but TAG11 is not, because that channel's source is
// PV1.
std::string_view TagOf(const Channel& ch) {
  return ch.IsFunction() ? ch.tag : std::string_view();
}

// Appends ",<value>" with `decimals` decimals. std::to_chars in fixed form
// gives exactly the text of printf's "%.<decimals>lf", at a fraction of the
// cost, which matters for the 3200 values of a full record.
void AppendValue(std::string& out, double value, int decimals) {
  // The leading comma goes into the buffer so one append writes the whole field; if to_chars
  // reports an error, for example because the text does not fit in 63 characters, the printf-style
  // path builds the text instead.
  std::array<char, 64> buffer{};
  buffer[0] = ',';
  const auto [end, error] =
      std::to_chars(buffer.data() + 1, buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (error == std::errc()) {
    out.append(buffer.data(), end);
  } else {
    out += FormatText(",%.*lf", decimals, value);
  }
}

void AppendHeader(ByteView host, const Ring& ring, std::string& out) {
  // An interval with no entry in the choice list prints "(null)", which the parser accepts back as
  // a named interval.
  const int interval = LeI16(host, layout::kTrendInterval);
  const std::optional<std::string_view> intervalText =
      listing::LookupChoice(listing::choices::kStoringInterval, interval);
  ((out += "Storing interval,") += intervalText.value_or("(null)")) += '\n';

  // The period runs from the oldest entry at ring.start to the newest at ring.latest; for an empty
  // ring both are 0, so both halves read time stamp 0.
  const Stamp from = ReadStamp(host, ring.start);
  const Stamp to = ReadStamp(host, ring.latest);
  // The period pads its dates with zeros, while sample rows leave the date unpadded; the parser
  // requires the padded form only here.
  out += FormatText("%s,%04u/%02u/%02u,%02u:%02u:%02u,%s,%04u/%02u/%02u,%02u:%02u:%02u\n", "Storing periold", from.year,
                    from.month, from.day, from.hour, from.minute, from.second, "-", to.year, to.month, to.day, to.hour,
                    to.minute, to.second);
  out += FormatText("%s,%d\n", "Number of samples", ring.count);
  out += FormatText("%s,%s\n\n", "Storing status", StatusText(LeI16(host, layout::kStoringStatus)));
}

// Ranges and the decimal point are printed as the stored integers, without scaling; the parser
// reads them back as int16 and uint8.
void AppendChannelTable(const Channels& channels, int altNames, std::string& out) {
  out += "Trend channel,Data type,Tag No.,Unit,Lower range,Upper range,Decimal point\n";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const Channel& ch = channels[i];
    out += FormatText("LP%d CH%d", static_cast<int>(i) / layout::kChannelsPerLoop + 1,
                      static_cast<int>(i) % layout::kChannelsPerLoop + 1);
    // Device texts are bytes bounded by their field, appended as they are.
    ((((out += ',') += listing::VariableName(ch.source, altNames)) += ',') += TagOf(ch)) += ',';
    out += ch.unit;
    out += FormatText(",%d,%d,%d\n", ch.lower, ch.upper, ch.decimal_point);
  }
  out += '\n';
}

// The three rows under the column names start with two empty fields, one each under Date and Time,
// and then repeat each column's data type, tag and unit; the parser checks them against the
// channel table.
void AppendSampleHeadings(const Channels& channels, int altNames, std::string& out) {
  out += "Date,Time,LP1 CH1,LP1 CH2,LP1 CH3,LP1 CH4,LP2 CH1,LP2 CH2,LP2 CH3,LP2 CH4\n";
  out += ',';
  for (const Channel& ch : channels) (out += ',') += listing::VariableName(ch.source, altNames);
  out += "\n,";
  for (const Channel& ch : channels) (out += ',') += TagOf(ch);
  out += "\n,";
  for (const Channel& ch : channels) (out += ',') += ch.unit;
  out += '\n';
}

// Rows run oldest first from ring.start and wrap past 399; the worked record gives indexes 398,
// 399, 0..5, and row 1 reads "2012/3/7,14:38:26".
void AppendSamples(ByteView host, const Ring& ring, const Channels& channels, std::string& out) {
  for (int k = 0; k < ring.count; ++k) {
    const int index = RingIndex(ring, k);
    const Stamp s = ReadStamp(host, index);
    out += FormatText("%u/%u/%u,%02u:%02u:%02u", s.year, s.month, s.day, s.hour, s.minute, s.second);
    for (const Channel& ch : channels) AppendValue(out, SampleValue(host, ch, index), Decimals(ch.decimal_point));
    out += '\n';
  }
}

}  // namespace

// An index above INT_MAX cannot be passed on as int, so it gets an empty title, as does an index
// the model table does not know.
std::string_view TrendTitle(unsigned int modelIndex) {
  // Models without short trend have an empty title.
  if (modelIndex > static_cast<unsigned int>(std::numeric_limits<int>::max())) return {};
  const models::Model* model = models::ByIndex(static_cast<int>(modelIndex));
  return model != nullptr ? model->trend_title : std::string_view();
}

}  // namespace krt::trend

namespace data {

int TrendCsvConverter::Convert(krt::ByteView record, std::string& text, unsigned int modelIndex) const {
  using namespace krt::trend;
  // A wrong size or a refused ring returns -1 before anything is built, which leaves text
  // unchanged.
  if (record.size() != kRecordSize) return -1;
  const krt::Bytes host = ConvertTrendOrder(record);
  const std::optional<Ring> ring = ReadRing(host);
  if (!ring) return -1;

  const int altNames = krt::LeI16(host, layout::kAltNames);
  const Channels channels = ReadChannels(host);
  // Built apart and appended whole, so a refused or failed conversion leaves `text` as it was.
  std::string out;
  // The reserve is an estimate of about 96 bytes per sample row plus the fixed sections; it only
  // reduces reallocation.
  out.reserve(2048 + static_cast<std::size_t>(ring->count) * 96);
  // The title and its blank line are written only when the title is non-empty; ParseTitle expects
  // that blank line after a title.
  if (const std::string_view title = TrendTitle(modelIndex); !title.empty()) {
    (out += title) += "\n\n";
  }
  AppendHeader(host, *ring, out);
  AppendChannelTable(channels, altNames, out);
  AppendSampleHeadings(channels, altNames, out);
  AppendSamples(host, *ring, channels, out);
  text += out;
  return 0;
}

}  // namespace data
