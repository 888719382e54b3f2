#pragma once
// The 13034-byte short-trend record: its layout, its host-order conversion
// and the reading of its ring, time stamps and channels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace krt::trend {

inline constexpr std::size_t kRecordSize = 13034;

// Byte offsets of the record's fields. Multi-byte fields are big-endian as
// the device sends them and little-endian in the ConvertTrendOrder copy.
namespace layout {
inline constexpr int kRingSize = 400;        // samples per channel and time stamps
inline constexpr int kLoops = 2;             // loops per record
inline constexpr int kChannelsPerLoop = 4;   // CH1..CH4 of a loop
inline constexpr std::size_t kChannels = 8;  // LP1 CH1..CH4, LP2 CH1..CH4

inline constexpr std::size_t kStoringStatus = 0;  // int16
inline constexpr std::size_t kAltNames = 6;       // int16, non-zero: SV/OP names
inline constexpr std::size_t kSp1Direct = 8;      // int16, 4: SP1 samples are direct values
inline constexpr std::size_t kSp2Direct = 10;     // int16, 4: SP2 samples are direct values
inline constexpr int kDirectMarker = 4;

// Per-loop channel descriptions, 100 bytes each.
inline constexpr std::size_t kLoopInfo[kLoops] = {12, 112};
inline constexpr std::size_t kLoopInfoSize = 100;
inline constexpr std::size_t kUnitWidth = 9;
inline constexpr std::size_t kTagWidth = 11;
inline constexpr std::size_t UnitOffset(int c) {
  return 9 * static_cast<std::size_t>(c);
}
inline constexpr std::size_t DecimalPointOffset(int c) {
  return 36 + static_cast<std::size_t>(c);
}
inline constexpr std::size_t TagOffset(int c) {
  return 40 + 11 * static_cast<std::size_t>(c);
}
inline constexpr std::size_t LowerRangeOffset(int c) {
  return 84 + 4 * static_cast<std::size_t>(c);
}
inline constexpr std::size_t UpperRangeOffset(int c) {
  return 86 + 4 * static_cast<std::size_t>(c);
}
// The range words are the only 16-bit fields inside a loop description.
inline constexpr std::size_t kRangeWordsBegin = 84;

inline constexpr std::size_t kTrendInterval = 212;  // int16, seconds
inline constexpr std::size_t kLatestIndex = 214;    // int16, ring index of the newest sample
inline constexpr std::size_t kSampleCount = 216;    // int16, valid samples

// Per-loop sources and samples, 3208 bytes each.
inline constexpr std::size_t kLoopSamples[kLoops] = {218, 3426};
inline constexpr std::size_t kLoopSamplesSize = 3208;
inline constexpr std::size_t SourceOffset(int c) {
  return 2 * static_cast<std::size_t>(c);
}
inline constexpr std::size_t SampleOffset(int c, int i) {
  return 8 + 800 * static_cast<std::size_t>(c) + 2 * static_cast<std::size_t>(i);
}

// 400 time stamps of eight uint16 words; entry i belongs to ring index i.
inline constexpr std::size_t kStamps = 6634;
inline constexpr std::size_t kStampSize = 16;
inline constexpr std::size_t kStampYear = 0;
inline constexpr std::size_t kStampMonth = 2;
inline constexpr std::size_t kStampDay = 6;
inline constexpr std::size_t kStampHour = 8;
inline constexpr std::size_t kStampMinute = 10;
inline constexpr std::size_t kStampSecond = 12;
inline constexpr std::size_t StampOffset(int i) {
  return kStamps + kStampSize * static_cast<std::size_t>(i);
}

static_assert(kStamps + kStampSize * kRingSize == kRecordSize);
static_assert(kLoopSamples[1] + kLoopSamplesSize == kStamps);
}  // namespace layout

// Channel source codes (the image's trend_channel codes).
inline constexpr int kSourceSp1 = 3;
inline constexpr int kSourceSp2 = 4;
inline constexpr int kSourceFirstFunction = 7;  // FN1
inline constexpr int kSourceLastFunction = 10;  // FN4

// Swaps every 16-bit field; its own inverse. Needs a 13034-byte record;
// gives an empty vector for any other size.
Bytes ConvertTrendOrder(ByteView record);

// The valid entries of the ring: `count` entries from `start` upwards,
// wrapping from 399 to 0, ending at `latest`.
struct Ring {
  int start = 0;
  int count = 0;
  int latest = 0;  // the newest entry's index; 0 when the ring is empty
};

// Ring index of the oldest of `sampleCount` entries ending at `latestIndex`
// (both already checked to lie inside the ring); 0 for an empty ring.
int StartIndex(int latestIndex, int sampleCount);
// The ring of a host-order record; empty when the sample count lies outside
// 0..400 or the latest index outside 0..399, since such a ring would address
// entries outside the record.
std::optional<Ring> ReadRing(ByteView host);
// Ring index of the k-th valid entry (k counted from the oldest).
inline int RingIndex(const Ring& ring, int k) {
  const int i = ring.start + k;
  return i >= layout::kRingSize ? i - layout::kRingSize : i;
}

struct Stamp {
  unsigned year, month, day, hour, minute, second;
};
Stamp ReadStamp(ByteView host, int ringIndex);

// One trend channel as the host-order record describes it.
struct Channel {
  int source = 0;
  bool direct = false;  // samples are values, not range fractions
  std::int16_t lower = 0;
  std::int16_t upper = 0;
  std::uint8_t decimal_point = 0;  // as stored
  std::string_view unit;           // within its field, up to the first NUL
  std::string_view tag;
  std::size_t samples = 0;  // offset of the sample at ring index 0
  bool IsFunction() const { return source >= kSourceFirstFunction && source <= kSourceLastFunction; }
};
// `loop` 0..1, `channel` 0..3. The views point into `host`.
Channel ReadChannel(ByteView host, int loop, int channel);

// Decimals to print for a stored decimal point: 0..5, anything above 5 counts as 0.
int Decimals(std::uint8_t decimalPoint);
// The sample in the channel's unit before its decimal point is applied:
// the sample itself when direct, else lower + sample * (upper - lower) / 10000
// in 32-bit integers truncated towards zero (cannot overflow for 16-bit inputs).
std::int32_t SampleUnits(std::int16_t sample, bool direct, std::int16_t lower, std::int16_t upper);
// The sample's engineering value: SampleUnits divided by 10^Decimals in double.
double SampleValue(ByteView host, const Channel& channel, int ringIndex);

}  // namespace krt::trend
