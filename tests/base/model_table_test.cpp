// The model table: lookups by each key, and the rows' texts.

#include "base/model_table.hpp"

#include <gtest/gtest.h>

namespace krt::models {
namespace {

TEST(ModelTable, EveryKeyFindsTheSameRow) {
  // Each row must be found again through each of its four keys, which also means no two rows share
  // a key: a shared key would return the other row's address.
  for (const Model& m : kModels) {
    SCOPED_TRACE(std::string(m.name));
    EXPECT_EQ(ByIndex(m.model_index), &m);
    EXPECT_EQ(ByModelCode(m.model_code), &m);
    EXPECT_EQ(ByTypeCode(m.type_code), &m);
    EXPECT_EQ(ByNameIgnoringCase(m.name), &m);
    EXPECT_EQ(NameOf(m.model_index), m.name);
  }
}

TEST(ModelTable, RowsOfTwoModels) {
  // The reference is constexpr, so Named must be usable in a constant expression.
  constexpr const Model& rt610x = Named("RT610X");
  EXPECT_EQ(rt610x.model_index, 9);
  EXPECT_EQ(rt610x.model_code, 6200);
  EXPECT_EQ(rt610x.type_code, 40);
  EXPECT_EQ(rt610x.cfg_file_name, "RT610X.cfg");
  EXPECT_EQ(rt610x.csv_file_name, "RT610X.csv");
  EXPECT_EQ(rt610x.listing_title, "RT610X Configuration");
  EXPECT_EQ(rt610x.trend_title, "RT610X Short trend data");
  EXPECT_TRUE(rt610x.download_accepted);
  EXPECT_TRUE(rt610x.short_trend);
  constexpr const Model& krt411 = Named("KRT411");
  EXPECT_EQ(krt411.trend_title, "");
  EXPECT_FALSE(krt411.short_trend);
  EXPECT_EQ(krt411.NewestFormat().major, 3);
  EXPECT_EQ(krt411.NewestFormat().minor, 2);
  EXPECT_EQ(Named("RT610M").NewestFormat().minor, 3);
}

TEST(ModelTable, UnknownKeysFindNothing) {
  // No row has index -1, 8, 10 or 12. For each one, the lookup by index, the name and the format
  // check all give their empty answer.
  for (int index : {-1, 8, 10, 12}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ByIndex(index), nullptr);
    EXPECT_EQ(NameOf(index), "");
    EXPECT_FALSE(IsFormatAccepted(index, 3, 2));
  }
  EXPECT_EQ(ByModelCode(5200), nullptr);
  EXPECT_EQ(ByTypeCode(30), nullptr);
  // Case is ignored, but the whole name must match: a name that is only a prefix of a row's name
  // finds nothing.
  EXPECT_EQ(ByNameIgnoringCase("rt610"), nullptr);
  EXPECT_EQ(ByNameIgnoringCase("rt610x"), &Named("RT610X"));
}

}  // namespace
}  // namespace krt::models
