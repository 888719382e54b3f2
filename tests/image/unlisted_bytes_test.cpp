// The image bytes the listing never shows, and the count of those that differ.

#include "image/unlisted_bytes.hpp"

#include <gtest/gtest.h>

#include "image/image_layout.hpp"

namespace krt::image {
namespace {

TEST(UnlistedBytes, HeaderReservedAndUnlistedCommunicationBytes) {
  struct Case {
    std::size_t offset;
    bool unlisted;
  };
  const Case cases[] = {
      {0, true},                        // magic
      {8, true},                        // format version
      {31, true},                       // header reserved
      {40, false},                      // back light
      {67, true},                       // reserved
      {122, false},                     // node address
      {126, true},                      // communication byte without a row
      {131, true},                      // communication word without a row
      {132, false},                     // IP address
      {kOffUserParams + 3, false},      // a parameter name
      {kOffUserParamRanges + 5, true},  // a range record's reserved byte
      {1700, true},                     // reserved tail
      {kFullImageSize, true},           // past the image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ListingNeverShows(c.offset), c.unlisted);
  }
}

TEST(UnlistedBytes, CountsOnlyDifferencesOutsideTheListing) {
  const Bytes base(kFullImageSize, 0);
  EXPECT_EQ(CountUnlistedBytesDiffering(base, base), 0u);
  Bytes changed = base;
  changed[12] = 1;    // LCD version
  changed[67] = 1;    // reserved
  changed[127] = 1;   // reserved beside the parity
  changed[40] = 1;    // back light: shown as a row
  changed[1410] = 1;  // language: shown as a row
  EXPECT_EQ(CountUnlistedBytesDiffering(base, changed), 3u);
  EXPECT_EQ(CountUnlistedBytesDiffering(changed, base), 3u);
  // The second half of a full image lies outside a short one; of it the
  // reserved byte 1409, the 40 range records' reserved bytes and the tail from
  // 1664 are unlisted.
  const Bytes shortImage(kShortImageSize, 0);
  EXPECT_EQ(CountUnlistedBytesDiffering(shortImage, base), 1 + 40 + (kFullImageSize - 1664));
}

}  // namespace
}  // namespace krt::image
