// The listing as rows for every model and format version, and the
// comparison of two listings row by row.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/model_table.hpp"
#include "image/image_layout.hpp"
#include "image/models/model_classes.hpp"
#include "listing/compare.hpp"
#include "listing/row_sink.hpp"
#include "support/test_images.hpp"

namespace krt::listing {
namespace {

// Makes the configuration object for the model's index and loads the image into it. A non-zero
// load result is recorded as a failure, but the test goes on with the object returned.
std::unique_ptr<data::ConfigData> Load(const models::Model& model, const Bytes& image) {
  std::unique_ptr<data::ConfigData> config = data::MakeConfigData(model.model_index);
  EXPECT_EQ(config->LoadImage(image), 0);
  return config;
}

// Builds a test image with the model's code and the given format version, sized for that version.
// The LCD major number decides whether some rows appear: with LCD 2 a KRT610 lists its default
// gateway, and with the default of 1 it does not.
Bytes ImageOf(const models::Model& model, models::FormatVersion version, int lcdMajor = 1) {
  return test::MakeImage(model.model_code, version.major, version.minor,
                         image::ImageSizeFor(version.major, version.minor), lcdMajor);
}

// Collects the rows that WriteRows hands to a RowCollector over `rows`, and expects it to return
// 0.
Rows RowsOf(const data::ConfigData& config) {
  Rows rows;
  RowCollector collector(rows);
  EXPECT_EQ(config.WriteRows(collector), 0);
  return rows;
}

// For every model and each of its format versions, replaying the collected rows through CsvSink
// must give exactly the CSV that WriteListing writes.
TEST(ListingRows, EveryModelAndFormatReplaysAsItsCsvListing) {
  // The order sections must keep in every listing. A model may lack some of them, so the scan
  // below only moves forward through this list.
  const std::string_view kSections[] = {section_names::kDisplaySettings, section_names::kKeySettings,
                                        section_names::kPrgIndicator,    section_names::kCommunication,
                                        section_names::kLanguage,        section_names::kUserParameterTable};
  for (const models::Model& model : models::kModels) {
    for (const models::FormatVersion version : model.FormatVersions()) {
      // Labels failures with the model and version, for example "KRT610 3.2".
      SCOPED_TRACE(std::string(model.name) + " " + std::to_string(version.major) + "." + std::to_string(version.minor));
      const std::unique_ptr<data::ConfigData> config = Load(model, ImageOf(model, version));
      std::string csv;
      // An ASSERT failure returns from the whole test body, so the remaining models and versions
      // are then not checked.
      ASSERT_EQ(config->WriteListing(csv), 0);
      const Rows rows = RowsOf(*config);
      EXPECT_EQ(rows.title, model.listing_title);

      std::string replayed;
      CsvSink sink(replayed);
      Replay(rows, sink);
      EXPECT_EQ(replayed, csv);

      // One row a line after the three header lines; sections in the listing's order.
      EXPECT_EQ(rows.rows.size() + 3, static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')));
      // Needed before front(), which is undefined on an empty vector.
      ASSERT_FALSE(rows.rows.empty());
      EXPECT_EQ(rows.rows.front().section, section_names::kDisplaySettings);
      EXPECT_EQ(rows.rows.front().group, "Back light brightness");
      // sectionIndex never moves back. For rows Display, Communication, Display, the second
      // Display row finds no match at index 3 or later, runs the index past the end, and ASSERT_LT
      // reports that row as out of order.
      std::size_t sectionIndex = 0;
      for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const Row& row = rows.rows[i];
        while (sectionIndex < std::size(kSections) && kSections[sectionIndex] != row.section) ++sectionIndex;
        ASSERT_LT(sectionIndex, std::size(kSections)) << "row " << i << " out of order: " << row.section;
        EXPECT_FALSE(row.group.empty()) << "row " << i;
        // A continuation row must carry the group and section of the row before it. The ASSERT
        // keeps i - 1 from wrapping round on the first row.
        if (row.continuation) {
          ASSERT_GT(i, 0u);
          EXPECT_EQ(row.group, rows.rows[i - 1].group) << "row " << i;
          EXPECT_EQ(row.section, rows.rows[i - 1].section) << "row " << i;
        }
      }
    }
  }
}

TEST(ListingRows, GroupCarriedAndTableEntriesNumbered) {
  const models::Model& model = models::Named("KRT610");
  const Rows rows = RowsOf(*Load(model, ImageOf(model, model.NewestFormat())));
  // Returns the first row whose group and item both match, or nullptr. The pointer points into
  // `rows`, which lives until the test ends.
  const auto find = [&](std::string_view group, std::string_view item) -> const Row* {
    for (const Row& row : rows.rows) {
      if (row.group == group && row.item == item) return &row;
    }
    return nullptr;
  };
  // Within its group, "MV2 0% symbol" is not the first row, so it is marked as a continuation of
  // the group.
  const Row* symbol = find("MV 0/100% symbol", "MV2 0% symbol");
  ASSERT_NE(symbol, nullptr);
  EXPECT_TRUE(symbol->continuation);
  // A setting with no item lists its value and its unit text as two fields.
  const Row* saver = find("Screen saver (time)", "");
  ASSERT_NE(saver, nullptr);
  EXPECT_EQ(saver->fields, (std::vector<std::string>{"0", "min (0=OFF)"}));
  // A table's column row has the item "Setting", and its fields start with "Parameter".
  const Row* columns = find("User's parameter table", "Setting");
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(columns->kind, RowKind::kTableColumns);
  EXPECT_EQ(columns->fields.front(), "Parameter");
  // Table entries are keyed by their number in the item. An entry row is a continuation of the
  // table's group.
  const Row* entry = find("User's parameter table", "40");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, RowKind::kTableEntry);
  EXPECT_TRUE(entry->continuation);
  EXPECT_EQ(entry->section, section_names::kUserParameterTable);
}

// Sets a stored field of `image` (big-endian words).
void SetWord(Bytes& image, std::size_t offset, int value) {
  // The cast to uint16_t wraps any value outside 0..65535 modulo 65536.
  SetBeU16(image, offset, static_cast<std::uint16_t>(value));
}

// Each configuration from Load lasts only to the end of its full expression, after RowsOf has
// returned the rows by value. The two sides are then compared row by row.
std::vector<Difference> Compare(const models::Model& model, const Bytes& oldImage, const Bytes& newImage) {
  const Rows oldRows = RowsOf(*Load(model, oldImage));
  const Rows newRows = RowsOf(*Load(model, newImage));
  return CompareRows(oldRows.rows, newRows.rows);
}

using Fields = std::vector<std::string>;

// An image compared with itself must give no difference for any model.
TEST(CompareRows, IdenticalListingsHaveNoDifference) {
  for (const models::Model& model : models::kModels) {
    SCOPED_TRACE(model.name);
    const Bytes image = ImageOf(model, model.NewestFormat());
    EXPECT_TRUE(Compare(model, image, image).empty());
  }
}

// Each case stores one word and expects exactly one difference. The listed value need not be the
// stored word: storing 0 at offset 40 lists the brightness as "1" where the default listed "5".
TEST(CompareRows, OneChangedValueInEachSection) {
  const models::Model& krt610 = models::Named("KRT610");
  const models::Model& rt610j = models::Named("RT610J");
  struct Case {
    const models::Model& model;
    std::size_t offset;
    int value;
    Difference expected;
  };
  // The PRG indicator case uses RT610J, whose listing has that section (see the section order
  // test); the other sections use KRT610.
  const Case cases[] = {
      {krt610, 40, 0, {"Display settings", "Back light brightness", "", Fields{"5"}, Fields{"1"}}},
      {krt610, 1656, 0, {"Key settings", "Numerical key control", "SP1", Fields{"Enable"}, Fields{"Disable"}}},
      {rt610j,
       image::kOffPrgIndicator,
       0,
       {"PRG mode indicator", "PRG mode indicator", "", Fields{"ON"}, Fields{"OFF"}}},
      {krt610, 146, 60, {"Communication", "Modbus/TCP", "Linger time", Fields{"180", "sec"}, Fields{"60", "sec"}}},
      {krt610, 1410, 1, {"Language", "Language", "", Fields{"Japanese"}, Fields{"English"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.section);
    const Bytes before = ImageOf(c.model, c.model.NewestFormat());
    // A copy, so that `before` keeps the defaults of the image.
    Bytes after = before;
    SetWord(after, c.offset, c.value);
    const std::vector<Difference> differences = Compare(c.model, before, after);
    // Stops the test on a wrong count before front() is read.
    ASSERT_EQ(differences.size(), 1u);
    const Difference& d = differences.front();
    EXPECT_EQ(d.section, c.expected.section);
    EXPECT_EQ(d.group, c.expected.group);
    EXPECT_EQ(d.item, c.expected.item);
    EXPECT_EQ(d.oldFields, c.expected.oldFields);
    EXPECT_EQ(d.newFields, c.expected.newFields);
  }
}

TEST(CompareRows, UserParameterNameChangedIsOneEntry) {
  const models::Model& model = models::Named("KRT410");
  const Bytes before = ImageOf(model, model.NewestFormat());
  Bytes after = before;
  // The entry size is skipped twice to reach the third entry, and byte 3 of that entry is the
  // first byte of its name. The listing numbers that entry "3".
  const std::size_t name = image::kOffUserParams + 2 * image::kUserParamSize + 3;  // the third entry's name
  after[name] = 'X';
  const std::vector<Difference> differences = Compare(model, before, after);
  ASSERT_EQ(differences.size(), 1u);
  const Difference& d = differences.front();
  EXPECT_EQ(d.section, section_names::kUserParameterTable);
  EXPECT_EQ(d.group, "User's parameter table");
  EXPECT_EQ(d.item, "3");
  // A changed row keeps both sides. The expected new name is the old name with its first character
  // replaced by 'X', and no field is added or lost.
  ASSERT_TRUE(d.oldFields && d.newFields);
  std::string renamed = (*d.oldFields)[1];
  ASSERT_FALSE(renamed.empty());
  renamed.front() = 'X';
  EXPECT_EQ((*d.newFields)[1], renamed);
  EXPECT_EQ(d.oldFields->size(), d.newFields->size());
}

TEST(CompareRows, ARowOnOneSideOnlyIsAddedOrRemovedAndShiftsNothing) {
  // A KRT610 with LCD 2 lists its default gateway; with LCD 1 it does not.
  const models::Model& model = models::Named("KRT610");
  // The two images differ only in LCD major, 1 against 2, which decides whether the default
  // gateway row is listed.
  const Bytes without = ImageOf(model, model.NewestFormat(), 1);
  Bytes with = ImageOf(model, model.NewestFormat(), 2);
  SetWord(with, 146, 60);  // and the linger time after it changes
  const Difference added{"Communication", "Modbus/TCP", "Default gateway", std::nullopt, Fields{"0.0.0.0"}};
  const Difference linger{"Communication", "Modbus/TCP", "Linger time", Fields{"180", "sec"}, Fields{"60", "sec"}};
  // The added row and the linger change come out in listing order. The linger time still pairs
  // with its own old row, so the extra row shifts no later row.
  EXPECT_EQ(Compare(model, without, with), (std::vector<Difference>{added, linger}));

  const Difference removed{"Communication", "Modbus/TCP", "Default gateway", Fields{"0.0.0.0"}, std::nullopt};
  const Difference lingerBack{"Communication", "Modbus/TCP", "Linger time", Fields{"60", "sec"}, Fields{"180", "sec"}};
  // Swapping the sides turns the added row into a removed one and reverses the linger values.
  EXPECT_EQ(Compare(model, with, without), (std::vector<Difference>{removed, lingerBack}));
}

TEST(CompareRows, SectionOnOneSideOnly) {
  // A Row's fields in order are section, group, item, fields, continuation and kind.
  const Row kept{"Display settings", "Touch tone", "", {"Enable"}, false, RowKind::kSetting};
  const Row language{"Language", "Language", "", {"English"}, false, RowKind::kSetting};
  const std::vector<Row> oldRows = {kept};
  const std::vector<Row> newRows = {kept, language};
  // A section present on one side only gives one added or removed difference per row.
  EXPECT_EQ(CompareRows(oldRows, newRows),
            (std::vector<Difference>{{"Language", "Language", "", std::nullopt, Fields{"English"}}}));
  EXPECT_EQ(CompareRows(newRows, oldRows),
            (std::vector<Difference>{{"Language", "Language", "", Fields{"English"}, std::nullopt}}));
}

// Rows with the same section, group and item pair up by occurrence. The first "a" rows are equal,
// the second pair differs (2 to 9), the third new "a" has no partner and is added, and "b" still
// matches.
TEST(CompareRows, RepeatedKeysAlignByOccurrence) {
  const auto row = [](const char* item, const char* value) {
    return Row{"S", "G", item, {value}, false, RowKind::kSetting};
  };
  const std::vector<Row> oldRows = {row("a", "1"), row("a", "2"), row("b", "3")};
  const std::vector<Row> newRows = {row("a", "1"), row("a", "9"), row("a", "4"), row("b", "3")};
  EXPECT_EQ(CompareRows(oldRows, newRows), (std::vector<Difference>{{"S", "G", "a", Fields{"2"}, Fields{"9"}},
                                                                    {"S", "G", "a", std::nullopt, Fields{"4"}}}));
}

}  // namespace
}  // namespace krt::listing
