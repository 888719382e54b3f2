/*
 * Checks that SyntheticTrendRecord builds, for every model that has a short trend and for several
 * seeds, a record of the trend record size. Each record is turned into host byte order with
 * ConvertTrendOrder and then read back through the trend reader: a ring that wraps, all eight
 * channel sources, time stamps spaced by the storing interval, and a CSV conversion that succeeds.
 * A second test checks that sample values stay inside their channel ranges and change smoothly. A
 * third checks that the output depends only on the model and the seed.
 */
#include "sim/synthetic_trend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>

#include "trend/trend_csv_converter.hpp"
#include "trend/trend_record.hpp"

namespace krt::sim {
namespace {

// Counts the seconds from the Unix epoch to the stamp, as whole days times 86400 plus the time of
// day. Only differences are used, so the epoch itself does not matter. For example, 10:00:05 and
// 10:00:15 on the same day differ by 10.
long long Seconds(const trend::Stamp& s) {
  using namespace std::chrono;
  const sys_days day = year{static_cast<int>(s.year)} / month{s.month} / std::chrono::day{s.day};
  return day.time_since_epoch().count() * 86400LL + s.hour * 3600LL + s.minute * 60LL + s.second;
}

TEST(SyntheticTrendRecord, IsAPlausibleWrappedRecordForEveryTrendModel) {
  // These model indices are the ones marked with a trend in the model table of options_test
  // (KRT610 1, KRT611 3, RT610J 4, RT610N 5, RT610L 6, RT610M 7, RT610X 9, RT611X 11). The seed
  // 4000000000 is above INT_MAX, so the whole unsigned range is used.
  for (int model : {1, 3, 4, 5, 6, 7, 9, 11}) {
    for (std::uint32_t seed : {1u, 2u, 77u, 4000000000u}) {
      SCOPED_TRACE(testing::Message() << "model " << model << " seed " << seed);
      const Bytes record = SyntheticTrendRecord(model, seed);
      ASSERT_EQ(record.size(), trend::kRecordSize);
      // The record comes in device byte order; ReadRing, ReadChannel and ReadStamp all work on the
      // converted host-order copy.
      const Bytes host = trend::ConvertTrendOrder(record);
      const std::optional<trend::Ring> ring = trend::ReadRing(host);
      ASSERT_TRUE(ring);
      EXPECT_GE(ring->count, 200);
      EXPECT_GT(ring->start, ring->latest);  // the valid entries wrap from 399 to 0

      // Every channel kind: PV, SP as a direct value and as a fraction, MV, tagged FN.
      std::set<int> sources;
      bool directSp = false, fractionSp = false;
      // Two loops of four channels give eight channels. Since the set must equal {1..8}, each
      // channel has its own source.
      for (int loop = 0; loop < 2; ++loop) {
        for (int c = 0; c < 4; ++c) {
          const trend::Channel ch = trend::ReadChannel(host, loop, c);
          sources.insert(ch.source);
          // Sources 3 and 4 are the set-point kinds; across them both the direct and the fraction
          // form must appear.
          if (ch.source == 3 || ch.source == 4) {
            (ch.direct ? directSp : fractionSp) = true;
          }
          if (ch.IsFunction()) {
            EXPECT_FALSE(ch.tag.empty());
          }
          EXPECT_FALSE(ch.unit.empty());
          EXPECT_LT(ch.lower, ch.upper);
          EXPECT_LE(ch.decimal_point, 5);
        }
      }
      EXPECT_EQ(sources, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
      EXPECT_TRUE(directSp);
      EXPECT_TRUE(fractionSp);

      // Time stamps advance by the storing interval over the whole ring.
      const int interval = LeI16(host, trend::layout::kTrendInterval);
      ASSERT_GT(interval, 0);
      // Walks the 399 neighbouring pairs of all 400 slots, starting just after latest and ending
      // at latest. With latest = 150, the first pair is slots 151 and 152, and the last is 149 and
      // 150. Slots beyond count are checked too.
      for (int k = 1; k < 400; ++k) {
        const int prev = (ring->latest + 1 + k - 1) % 400;
        const int next = (ring->latest + 1 + k) % 400;
        ASSERT_EQ(Seconds(trend::ReadStamp(host, next)) - Seconds(trend::ReadStamp(host, prev)), interval) << k;
      }

      std::string csv;
      // The converter gets the raw device-order record plus the model number; 0 is success.
      EXPECT_EQ(data::TrendCsvConverter().Convert(record, csv, static_cast<unsigned>(model)), 0);
    }
  }
}

TEST(SyntheticTrendRecord, SmoothValuesStayInsideTheirRanges) {
  const Bytes host = trend::ConvertTrendOrder(SyntheticTrendRecord(1, 5));
  const trend::Ring ring = *trend::ReadRing(host);
  for (int loop = 0; loop < 2; ++loop) {
    for (int c = 0; c < 4; ++c) {
      const trend::Channel ch = trend::ReadChannel(host, loop, c);
      double scale = 1;
      for (int d = 0; d < trend::Decimals(ch.decimal_point); ++d) scale *= 10;
      const double lower = ch.lower / scale;
      const double upper = ch.upper / scale;
      // Starts from the sample at ring.start, so the first comparison is against the oldest
      // sample.
      double previous = trend::SampleValue(host, ch, ring.start);
      for (int k = 0; k < ring.count; ++k) {
        const double value = trend::SampleValue(host, ch, trend::RingIndex(ring, k));
        EXPECT_GE(value, lower);
        EXPECT_LE(value, upper);
        // No jumps of more than a fifth of the range between neighbours.
        EXPECT_LE(std::abs(value - previous), (upper - lower) / 5) << loop << "/" << c << " at " << k;
        previous = value;
      }
    }
  }
}

// Equal seeds must give equal bytes, and a different seed must change the record.
TEST(SyntheticTrendRecord, SameSeedSameRecord) {
  EXPECT_EQ(SyntheticTrendRecord(3, 9), SyntheticTrendRecord(3, 9));
  EXPECT_NE(SyntheticTrendRecord(3, 9), SyntheticTrendRecord(3, 10));
}

}  // namespace
}  // namespace krt::sim
