// The bytes outside the listing, from the field table.

#include "image/unlisted_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "image/field_table.hpp"

namespace krt::image {
namespace {

// Communication fields the device keeps but the listing has no row for.
constexpr std::string_view kUnlistedCommunication[] = {"comm_byte_126", "comm_word_130"};

// Unlisted when the field has no block, or has the header bit even alongside other bits, or is one
// of the named communication fields.
constexpr bool Unlisted(const Field& field) {
  if (field.blocks == block::kNone || (field.blocks & block::kHeader) != 0) return true;
  return std::find(std::begin(kUnlistedCommunication), std::end(kUnlistedCommunication), field.name) !=
         std::end(kUnlistedCommunication);
}

// One flag per byte of the full image: true where the listing never reads.
constexpr std::array<bool, kFullImageSize> MakeUnlistedMap() {
  std::array<bool, kFullImageSize> unlisted{};
  // Starting from true makes bytes that no field covers count as unlisted.
  unlisted.fill(true);
  for (const Field& field : field_table::kFields) {
    const std::size_t width = FieldLength(field);
    for (std::size_t r = 0; r < field.repeat; ++r) {
      const std::size_t begin = field.offset + r * field.stride;
      // A later field overwrites the flags of bytes it shares with an earlier one, and bytes past
      // 2048 are ignored.
      for (std::size_t k = begin; k < begin + width && k < unlisted.size(); ++k) unlisted[k] = Unlisted(field);
    }
  }
  return unlisted;
}

constexpr std::array<bool, kFullImageSize> kUnlistedMap = MakeUnlistedMap();

// For each listed byte the index of its field occurrence in kSpans.
struct SpanMap {
  // Room for one span per image byte.
  std::array<ListedSpan, kFullImageSize> spans{};
  // Stored as index + 1 so that 0 can mark "no span". For example, the third span stored writes 3
  // into its bytes, and ListedSpanAt then returns spans[2].
  std::array<std::uint16_t, kFullImageSize> at{};  // index + 1; 0 where unlisted
  std::size_t count = 0;
};

constexpr SpanMap MakeSpanMap() {
  SpanMap map;
  for (const Field& field : field_table::kFields) {
    if (Unlisted(field)) continue;
    const std::size_t width = FieldLength(field);
    for (std::size_t r = 0; r < field.repeat; ++r) {
      const std::size_t begin = field.offset + r * field.stride;
      // The occurrence is clipped to the image end; one that starts at or past 2048 gives no span.
      const std::size_t end = std::min(begin + width, kFullImageSize);
      if (begin >= end) continue;
      // Marked communication when any of the field's blocks is the communication block.
      map.spans[map.count] = {begin, end, (field.blocks & block::kCommunication) != 0};
      ++map.count;
      for (std::size_t k = begin; k < end; ++k) map.at[k] = static_cast<std::uint16_t>(map.count);
    }
  }
  return map;
}

constexpr SpanMap kSpanMap = MakeSpanMap();

}  // namespace

bool ListingNeverShows(std::size_t offset) {
  // An offset past the full image counts as never shown.
  return offset >= kUnlistedMap.size() || kUnlistedMap[offset];
}

std::optional<ListedSpan> ListedSpanAt(std::size_t offset) {
  // Checking `at` for 0 also keeps the `- 1u` below from wrapping.
  if (ListingNeverShows(offset) || kSpanMap.at[offset] == 0) return std::nullopt;
  return kSpanMap.spans[kSpanMap.at[offset] - 1u];
}

std::size_t CountUnlistedBytesDiffering(ByteView oldImage, ByteView newImage) {
  // Example: with a 1024-byte old image and a 2048-byte new one, every unlisted byte from 1024 to
  // 2047 counts, since only one image has it.
  const std::size_t length = std::max(oldImage.size(), newImage.size());
  std::size_t count = 0;
  for (std::size_t k = 0; k < length; ++k) {
    const bool same = k < oldImage.size() && k < newImage.size() && oldImage[k] == newImage[k];
    if (!same && ListingNeverShows(k)) ++count;
  }
  return count;
}

}  // namespace krt::image
