// Two device images compared: every byte that differs is a row that differs,
// a byte no row shows, or a setting the listing shows alike.

#include "store/image_compare.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/model_table.hpp"
#include "image/field_table.hpp"
#include "image/image_layout.hpp"
#include "store/config_db.hpp"
#include "support/test_images.hpp"

namespace krt {
namespace {

using image::FieldOffset;

// An RT610X device image (format 3.2, the full 2048 bytes) of defaults.
Bytes Rt610x() {
  return test::MakeImage(models::Named("RT610X").model_code, 3, 2, image::kFullImageSize);
}

TEST(ImageCompare, EachDifferingByteIsARowAnUnshownByteOrAHiddenSetting) {
  const struct {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
    std::size_t rows;
    std::size_t other;
    std::size_t hidden;
  } cases[] = {
      {"a listed value", FieldOffset("backlight") + 1, 2, 1, 0, 0},
      {"the LCD version in the header", 12, 7, 0, 1, 0},
      {"a reserved byte", 67, 1, 0, 1, 0},
      {"a block the model does not use", FieldOffset("pulse_home_view") + 1, 1, 0, 1, 0},
      {"a communication setting the model lists no row for", FieldOffset("default_gateway"), 10, 0, 1, 0},
      // The second bargraph colour is the first colour (249) by default.
      {"an unknown bargraph colour code, listed as the first", FieldOffset("bargraph_color", 1), 0x10, 0, 0, 1},
      {"a home view beyond the last, listed as the first", FieldOffset("home_view"), 1, 0, 0, 1},
  };
  const Bytes base = Rt610x();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = base;
    changed[c.offset] = c.value;
    ASSERT_NE(changed, base);
    ImageComparison comparison;
    ASSERT_EQ(CompareImages(base, changed, comparison), kDbOk);
    EXPECT_EQ(comparison.differences.size(), c.rows);
    EXPECT_EQ(comparison.other_bytes, c.other);
    EXPECT_EQ(comparison.hidden_bytes, c.hidden);
    EXPECT_FALSE(comparison.Equal());
    EXPECT_EQ(comparison.SameSettings(), c.rows == 0 && c.hidden == 0);
  }
}

// A setting no row of this model and format reads (the flow family's format
// 2.0 lists the pulse block's home view, not the base one) is outside the
// listing, not a setting shown alike.
TEST(ImageCompare, ASettingNoRowReadsIsOutsideTheListing) {
  const Bytes base = test::MakeImage(models::Named("RT610J").model_code, 2, 0, image::kShortImageSize);
  Bytes changed = base;
  changed[FieldOffset("home_view") + 1] ^= 1;
  ImageComparison comparison;
  ASSERT_EQ(CompareImages(base, changed, comparison), kDbOk);
  EXPECT_TRUE(comparison.differences.empty());
  EXPECT_EQ(comparison.hidden_bytes, 0u);
  EXPECT_EQ(comparison.other_bytes, 1u);
  EXPECT_TRUE(comparison.SameSettings());
}

// Across format versions a field shows as each format lists it: a row that
// differs is not counted again as a setting shown alike.
TEST(ImageCompare, AcrossFormatsRowsAreNotCountedTwice) {
  const int code = models::Named("KRT610").model_code;
  const Bytes older = test::MakeImage(code, 3, 1, image::kFullImageSize);
  Bytes newer = test::MakeImage(code, 3, 2, image::kFullImageSize);
  newer[FieldOffset("user_param_ranges.range_hi") + 1] ^= 1;  // a block format 3.1 does not hold
  ImageComparison comparison;
  ASSERT_EQ(CompareImages(older, newer, comparison), kDbOk);
  EXPECT_FALSE(comparison.differences.empty());
  EXPECT_EQ(comparison.hidden_bytes, 0u);
  EXPECT_FALSE(comparison.Equal());
}

TEST(ImageCompare, IdenticalImagesAreEqual) {
  ImageComparison comparison;
  ASSERT_EQ(CompareImages(Rt610x(), Rt610x(), comparison), kDbOk);
  EXPECT_TRUE(comparison.Equal());
  EXPECT_EQ(comparison.other_bytes + comparison.hidden_bytes, 0u);
}

}  // namespace
}  // namespace krt
