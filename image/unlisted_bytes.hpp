#pragma once
// Which image bytes the configuration listing never shows, and how many of
// them differ between two images.

#include <cstddef>
#include <optional>

#include "base/bytes.hpp"

namespace krt::image {

// True for a byte of the header, of a reserved field, of a communication
// field the listing has no row for, or of no field at all. It does not depend
// on the model or format: a field a model's listing leaves out is still a
// listed field here.
bool ListingNeverShows(std::size_t offset);

// The bytes of either image, up to the longer one's end, that differ and that
// the listing never shows; a byte only one image has counts as differing.
std::size_t CountUnlistedBytesDiffering(ByteView oldImage, ByteView newImage);

// One occurrence of a field the listing reads: bytes [begin, end).
struct ListedSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool communication = false;  // a communication setting, which a device may keep as its own
};
// The occurrence holding byte `offset`; nothing for a byte the listing never shows.
std::optional<ListedSpan> ListedSpanAt(std::size_t offset);

}  // namespace krt::image
