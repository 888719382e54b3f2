// The "View" group: the table of the loaded configuration with its filter and
// copy, and the comparison with a file or the device, on a fake device.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/compare_window.hpp"
#include "app/device_task.hpp"
#include "app/language.hpp"
#include "app/qt_ui_services.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app/view_window.hpp"
#include "app_test_support.hpp"
#include "image/field_table.hpp"
#include "support/sjis.hpp"

namespace krt::test {
namespace {

using app::CRTCFGDlg;
using Strings = std::vector<std::string>;
using Table = std::vector<Strings>;

// Byte stride between consecutive user's parameter entries; each per-entry offset below adds
// kUserParamSize * entry to the field's offset, so entry 1 starts 28 bytes after entry 0 and entry
// 2 starts 56 bytes after it.
constexpr std::size_t kUserParamSize = 28;

// An RT610X image of format 3.2 with the back light code (0 to 4, shown as 1
// to 5), the display name of one user's parameter entry and the LCD version's
// minor word set.
Bytes PlantImage(int backlightCode, int entry = 0, const std::string& name = "Name", int lcdMinor = 25) {
  // Only the LCD minor word varies between calls, so two plants that differ only in lcdMinor
  // differ in that word alone, which the comparison tests count as bytes outside the listing.
  Bytes image = ConfigImage(6200, 3, 2, 1, lcdMinor);
  // The code is stored as a big-endian 16-bit value at the named field; the listing shows it plus
  // one, so code 4 reads as "5" and code 2 as "3" in the expectations below.
  SetBeU16(image, image::FieldOffset("backlight"), static_cast<std::uint16_t>(backlightCode));
  // Start of the chosen entry's name: entry 0's offset plus one stride per entry, so entry 1 lands
  // 28 bytes further on.
  const std::size_t at = image::FieldOffset("user_params.name") + kUserParamSize * static_cast<std::size_t>(entry);
  // Writes exactly 11 bytes: the name's bytes, then zeros, so a shorter name clears what the base
  // image held there and bytes past the eleventh are dropped; a Shift-JIS name arrives already
  // encoded, two bytes per character.
  for (std::size_t k = 0; k < 11; ++k) image[at + k] = k < name.size() ? static_cast<std::uint8_t>(name[k]) : 0;
  return image;
}

// Writes the raw image into the rig's folder and returns the full path, which the tests then queue
// as an open-dialog answer.
std::string WriteCfg(WindowRig& rig, const std::string& name, const Bytes& image) {
  const std::string path = rig.dir.File(name);
  WriteWholeFile(path, std::string(image.begin(), image.end()));
  return path;
}

// Queues the path as the next open-dialog answer and runs the window's own read command; the
// assertion stops the test unless the read reports success, and the recorded messages and dialogs
// are then dropped so later transcripts hold only what the test itself triggers.
void LoadFile(WindowRig& rig, const std::string& path) {
  rig.ui.open_answers = {path};
  rig.Window().OnReadCfgFile();
  ASSERT_EQ(rig.ui.Transcript(), Strings{"information: Reading completed"});
  rig.ui.messages.clear();
  rig.ui.open_dialogs.clear();
}

// The texts a user sees, row by row; a heading is one cell.
Table Shown(const app::ListingTable& table) {
  // Reads through the model, not the view, so rows the filter hides are absent and each heading
  // row gives one cell, as the expectations write them.
  const app::ListingModel& model = *table.Model();
  Table rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    Strings cells;
    // A heading contributes only its first column; other rows take every column, three in the
    // settings view and four in the comparison.
    const int columns = model.IsHeading(row) ? 1 : model.columnCount();
    for (int column = 0; column < columns; ++column)
      cells.push_back(model.index(row, column).data().toString().toStdString());
    rows.push_back(cells);
  }
  return rows;
}

// Column titles are read from the model's horizontal header data, in column order.
Strings Headers(const app::ListingTable& table) {
  Strings headers;
  for (int column = 0; column < table.Model()->columnCount(); ++column)
    headers.push_back(table.Model()->headerData(column, Qt::Horizontal).toString().toStdString());
  return headers;
}

// The first user's parameter entry as the range layout lists it, with its name.
std::string EntryData(const std::string& name) {
  // The fixed text the range layout lists for an entry that PlantImage only names; the name is the
  // only part that varies between tests.
  return "Disable, " + name + ", 00, 00, 10000, 0, 2, Unit, 10000, 0, 2";
}

TEST(ViewGroup, BelowTheOtherCommandsAndDisabledWithoutData) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  EXPECT_EQ(static_cast<QGroupBox*>(w.Control(CRTCFGDlg::kIdViewGroup))->title().toStdString(), "View");
  EXPECT_EQ(w.Button(CRTCFGDlg::kIdViewSettings)->text().toStdString(), "View settings");
  EXPECT_EQ(w.Button(CRTCFGDlg::kIdCompare)->text().toStdString(), "Compare…");
  // The group's top edge must lie below the bottom edge of each of these two controls.
  for (const int id : {1007, 1008}) {
    EXPECT_GT(w.Control(CRTCFGDlg::kIdViewGroup)->y(), w.Control(id)->geometry().bottom()) << id;
  }
  const QRect group = w.Control(CRTCFGDlg::kIdViewGroup)->geometry();
  // Both controls lie inside the group's rectangle and start disabled, since nothing is loaded
  // yet.
  for (const int id : {1015, 1016}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(group.contains(w.Control(id)->geometry()));
    EXPECT_FALSE(rig.Enabled(id));
  }

  // Called while there is no data (a key press racing the state), they do nothing.
  w.OnViewSettings();
  w.OnCompare();
  // Neither window was created and nothing was said to the user.
  EXPECT_EQ(w.SettingsView(), nullptr);
  EXPECT_EQ(w.ComparisonView(), nullptr);
  EXPECT_TRUE(rig.ui.messages.empty());

  // Any successful load is enough to enable both controls.
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  EXPECT_TRUE(rig.Enabled(1015));
  EXPECT_TRUE(rig.Enabled(1016));
}

TEST(ViewSettings, AltVOpensTheTableBesideTheWindow) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  // The Alt+V key press only reaches the window once it is shown and active, so the test waits for
  // activation before sending it.
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
  // The button's animated click lands from the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.SettingsView() != nullptr && w.SettingsView()->isVisible(); }));
  app::ViewWindow& view = *w.SettingsView();
  // A separate top-level window, parented to the main window yet non-modal, so the main window
  // stays usable beside it.
  EXPECT_TRUE(view.isWindow());
  EXPECT_EQ(view.windowModality(), Qt::NonModal);
  EXPECT_EQ(view.parentWidget(), &w);
  EXPECT_TRUE(w.isVisible());
}

TEST(ViewSettings, TableShowsTheConfigurationWithShiftJisInUtf8) {
  WindowRig rig;
  // A file name with a space and a Shift-JIS entry name check that the title, source line and
  // table all carry them correctly.
  const std::string path = WriteCfg(rig, "panel 3.cfg", PlantImage(2, 0, Sjis(u8"温度計")));
  LoadFile(rig, path);
  rig.Window().Button(CRTCFGDlg::kIdViewSettings)->click();
  ASSERT_NE(rig.Window().SettingsView(), nullptr);
  app::ViewWindow& view = *rig.Window().SettingsView();

  // The title carries only the file name; the full path is kept in the source line's tooltip.
  EXPECT_EQ(view.windowTitle().toStdString(), "View settings: panel 3.cfg");
  EXPECT_EQ(view.SourceLine()->text().toStdString(), "panel 3.cfg: RT610X Configuration, LCD Ver. : 1.2x");
  EXPECT_EQ(view.SourceLine()->toolTip().toStdString(), path);
  EXPECT_EQ(Headers(*view.Table()), (Strings{"Group", "Item", "Data"}));
  const Table shown = Shown(*view.Table());
  ASSERT_GT(shown.size(), 5u);
  // A group is written once for its rows.
  EXPECT_EQ(Table(shown.begin(), shown.begin() + 5), (Table{{"Display settings"},
                                                            {"Back light brightness", "", "3"},
                                                            {"Screen saver (time)", "", "0, min (0=OFF)"},
                                                            {"MV 0/100% symbol", "MV1 100% symbol", "OP"},
                                                            {"", "MV1 0% symbol", "CL"}}));
  // Collects the heading rows in order, so a section that is added, removed or reordered fails
  // this check.
  Strings headings;
  for (std::size_t row = 0; row < shown.size(); ++row)
    if (view.Table()->Model()->IsHeading(static_cast<int>(row))) headings.push_back(shown[row][0]);
  EXPECT_EQ(headings,
            (Strings{"Display settings", "Key settings", "Communication", "Language", "User's parameter table"}));
  // A heading spans the table.
  EXPECT_EQ(view.Table()->columnSpan(0, 0), 3);
  // Entry 0 is listed as number "1" under a blank group cell, with its name converted from
  // Shift-JIS to UTF-8.
  const auto entry = std::find(shown.begin(), shown.end(), Strings{"", "1", EntryData("温度計")});
  EXPECT_NE(entry, shown.end());
}

TEST(ViewSettings, FilterKeepsMatchingRowsUnderTheirHeadings) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  rig.Window().OnViewSettings();
  app::ViewWindow& view = *rig.Window().SettingsView();
  // Row count with an empty filter, kept for the final check that clearing the filter restores
  // every row.
  const std::size_t all = Shown(*view.Table()).size();

  const struct {
    const char* typed;
    Table shown;
  } cases[] = {
      // The group shows on a row whose first row the filter hides.
      {"mv1 0%", {{"Display settings"}, {"MV 0/100% symbol", "MV1 0% symbol", "CL"}}},
      {"Japanese", {{"Language"}, {"Language", "", "Japanese"}}},
      {"no such text", {}},
  };
  // Each case starts from an empty box and types key by key, so the filter must follow typed text;
  // "mv1 0%" matching "MV1 0% symbol" shows the match ignores case, and text matching nothing
  // leaves no heading either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    view.FilterBox()->clear();
    QTest::keyClicks(view.FilterBox(), QString::fromUtf8(c.typed));
    EXPECT_EQ(Shown(*view.Table()), c.shown);
  }

  // A section's name shows the whole section.
  view.FilterBox()->setText(QStringLiteral("communication"));
  const Table communication = Shown(*view.Table());
  ASSERT_GT(communication.size(), 2u);
  EXPECT_EQ(communication[0], Strings{"Communication"});
  EXPECT_EQ(communication[1], (Strings{"Modbus-RTU", "Node address", "1"}));
  // Every row after the heading is a data row, so matching a section's name brings in no other
  // section.
  for (std::size_t row = 1; row < communication.size(); ++row)
    EXPECT_FALSE(view.Table()->Model()->IsHeading(static_cast<int>(row))) << row;

  // Clearing the filter must bring back exactly the rows counted before.
  view.FilterBox()->clear();
  EXPECT_EQ(Shown(*view.Table()).size(), all);
}

TEST(ViewSettings, CopyPutsRowsOnTheClipboardAsTabSeparatedText) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4, 1, Sjis(u8"流量"))));
  rig.Window().OnViewSettings();
  app::ViewWindow& view = *rig.Window().SettingsView();
  app::ListingTable& table = *view.Table();
  QClipboard& clipboard = *QGuiApplication::clipboard();

  // The copy key on chosen rows; a row whose group the table leaves blank
  // carries it, so each line stands on its own.
  for (const int row : {0, 1, 4})
    table.selectionModel()->select(table.model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Cleared first so the check cannot pass on text left by an earlier step.
  clipboard.clear();
  // Ctrl+C goes to the table itself; rows 0, 1 and 4 give a one-cell heading line, the back light
  // row with its empty item cell, and row 4 with its group "MV 0/100% symbol" taken from row 3.
  QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text().toStdString(),
            "Display settings\n"
            "Back light brightness\t\t5\n"
            "MV 0/100% symbol\tMV1 0% symbol\tCL\n");

  // Nothing selected: the button copies every row shown, under the column titles.
  table.clearSelection();
  // Entry 1 holds this name and is listed as number "2", so the filter leaves only its heading and
  // that row.
  view.FilterBox()->setText(QStringLiteral("流量"));
  view.CopyButton()->click();
  EXPECT_EQ(clipboard.text().toStdString(),
            "Group\tItem\tData\n"
            "User's parameter table\n"
            "User's parameter table\t2\t" +
                EntryData("流量") + "\n");
}

TEST(ViewSettings, FollowsTheLoadedConfiguration) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  rig.Window().OnViewSettings();
  app::ViewWindow& view = *rig.Window().SettingsView();
  view.FilterBox()->setText(QStringLiteral("Back light"));
  // The filter set here stays through every reload below, so each check sees only the back light
  // row.
  EXPECT_EQ(Shown(*view.Table()), (Table{{"Display settings"}, {"Back light brightness", "", "5"}}));

  // A failed read keeps what is loaded, and the view with it.
  rig.ui.open_answers = {rig.dir.File("missing.cfg")};
  rig.Window().OnReadCfgFile();
  EXPECT_EQ(Shown(*view.Table()), (Table{{"Display settings"}, {"Back light brightness", "", "5"}}));
  // The failure's message is dropped so that LoadFile's transcript assertion sees only its own
  // message.
  rig.ui.messages.clear();

  LoadFile(rig, WriteCfg(rig, "b.cfg", PlantImage(0)));
  // The same view object follows the new load: its title and rows change without reopening it.
  EXPECT_EQ(view.windowTitle().toStdString(), "View settings: b.cfg");
  EXPECT_EQ(Shown(*view.Table()), (Table{{"Display settings"}, {"Back light brightness", "", "1"}}));

  // An upload replaces it too.
  rig.device.type_code = 40;
  rig.device.config = PlantImage(3);
  rig.Window().OnUploadFromDevice();
  EXPECT_EQ(view.windowTitle().toStdString(), "View settings: Uploaded from device");
  EXPECT_EQ(Shown(*view.Table()), (Table{{"Display settings"}, {"Back light brightness", "", "4"}}));

  // Closed and opened again, it is the same window with the filter kept.
  view.close();
  rig.Window().OnViewSettings();
  EXPECT_EQ(rig.Window().SettingsView(), &view);
  EXPECT_TRUE(view.isVisible());
}

// ---- Compare ------------------------------------------------------------------

constexpr const char* kCompareQuestion = "choice: Compare the loaded configuration with:";
// Indexes into the two choices Compare offers, in the order "A CFG file…", "The device"; a fake
// answer of nullopt stands for cancelling the question.
constexpr std::size_t kWithFile = 0;
constexpr std::size_t kWithDevice = 1;

TEST(Compare, WithAFileShowsOnlyTheDifferingRowsSideBySide) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  // The other file differs in three places: back light code 2 against 4, entry 0's name, and the
  // LCD minor word 35 against 25.
  const std::string other = WriteCfg(rig, "b.cfg", PlantImage(2, 0, Sjis(u8"温度"), 35));
  rig.ui.choice_answers = {kWithFile};
  rig.ui.open_answers = {other};
  rig.Window().Button(CRTCFGDlg::kIdCompare)->click();

  // Only the question is recorded: a successful compare read reports no "Reading completed" as
  // Read CFG file does.
  EXPECT_EQ(rig.ui.Transcript(), Strings{kCompareQuestion});
  ASSERT_EQ(rig.ui.choices_offered.size(), 1u);
  EXPECT_EQ(rig.ui.choices_offered[0], (Strings{"A CFG file…", "The device"}));
  ASSERT_EQ(rig.ui.open_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.open_dialogs[0].filter, "Parameter Files(*.cfg)|*.cfg||");
  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  app::CompareWindow& compare = *rig.Window().ComparisonView();
  EXPECT_TRUE(compare.isVisible());
  EXPECT_TRUE(compare.isWindow());
  EXPECT_EQ(compare.SourcesLine()->text().toStdString(), "Loaded: a.cfg (RT610X)\nCompared with: b.cfg (RT610X)");
  // Both files hold the same model, so the model line stays hidden.
  EXPECT_FALSE(compare.ModelLine()->isVisibleTo(&compare));
  // Two rows differ, the back light and entry 1; the two heading rows shown are not counted.
  EXPECT_EQ(compare.SummaryLine()->text().toStdString(), "2 rows differ.");
  // The third column is titled "Loaded" and the fourth takes the other file's name.
  EXPECT_EQ(Headers(*compare.Table()), (Strings{"Group", "Item", "Loaded", "b.cfg"}));
  EXPECT_EQ(Shown(*compare.Table()), (Table{{"Display settings"},
                                            {"Back light brightness", "", "5", "3"},
                                            {"User's parameter table"},
                                            {"User's parameter table", "1", EntryData("Name"), EntryData("温度")}}));
  EXPECT_TRUE(compare.BytesLine()->isVisibleTo(&compare));
  // The LCD version's minor word, 25 against 35: its low byte.
  EXPECT_EQ(compare.BytesLine()->text().toStdString(),
            "1 byte differs outside the listing (header, communication block, reserved bytes).");
  // The loaded configuration stays.
  EXPECT_EQ(rig.Source(), "a.cfg");

  // The copy holds the column titles and every row shown, each heading as a single cell and each
  // data row with both value columns.
  compare.CopyButton()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Group\tItem\tLoaded\tb.cfg\n"
            "Display settings\n"
            "Back light brightness\t\t5\t3\n"
            "User's parameter table\n"
            "User's parameter table\t1\t" +
                EntryData("Name") + "\t" + EntryData("温度") + "\n");
}

TEST(Compare, EqualConfigurationsSaySo) {
  WindowRig rig;
  const std::string path = WriteCfg(rig, "a.cfg", PlantImage(4));
  LoadFile(rig, path);
  rig.ui.choice_answers = {kWithFile};
  // A byte-for-byte copy under another name, so nothing may be reported as differing.
  rig.ui.open_answers = {WriteCfg(rig, "copy.cfg", PlantImage(4))};
  rig.Window().OnCompare();

  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  const app::CompareWindow& compare = *rig.Window().ComparisonView();
  EXPECT_EQ(compare.SummaryLine()->text().toStdString(), "The configurations are equal.");
  // With no difference, the table, byte line and model line are hidden and Copy is disabled.
  EXPECT_FALSE(compare.Table()->isVisibleTo(&compare));
  EXPECT_FALSE(compare.BytesLine()->isVisibleTo(&compare));
  EXPECT_FALSE(compare.ModelLine()->isVisibleTo(&compare));
  EXPECT_FALSE(compare.CopyButton()->isEnabled());
}

// A home view beyond the last (its high byte, 110) is listed as the first view.
TEST(Compare, ASettingTheListingShowsAlikeStillDiffers) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  Bytes hidden = PlantImage(4);
  // Flips the lowest bit of that byte; the listing shows both values alike, so no row differs but
  // one settings byte is counted.
  hidden[110] = static_cast<std::uint8_t>(hidden[110] ^ 1);
  rig.ui.choice_answers = {kWithFile};
  rig.ui.open_answers = {WriteCfg(rig, "hidden.cfg", hidden)};
  rig.Window().OnCompare();

  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  const app::CompareWindow& compare = *rig.Window().ComparisonView();
  EXPECT_EQ(compare.SummaryLine()->text().toStdString(), "No row of the listing differs.");
  EXPECT_TRUE(compare.BytesLine()->isVisibleTo(&compare));
  EXPECT_EQ(compare.BytesLine()->text().toStdString(),
            "1 byte of settings differs where the listing shows the same value.\n"
            "0 bytes differ outside the listing (header, communication block, reserved bytes).");
}

// Bytes the loader drops (reserved 32, the image's last byte) leave the
// configurations equal, yet they differ and are counted.
TEST(Compare, BytesTheToolDoesNotLoadAreCounted) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  Bytes dropped = PlantImage(4);
  // Index 2047 is the last byte only for a 2048-byte image, so the size is checked before
  // flipping.
  ASSERT_EQ(dropped.size(), 2048u);
  for (const std::size_t at : {std::size_t{32}, std::size_t{2047}})
    dropped[at] = static_cast<std::uint8_t>(dropped[at] ^ 1);
  rig.ui.choice_answers = {kWithFile};
  rig.ui.open_answers = {WriteCfg(rig, "dropped.cfg", dropped)};
  rig.Window().Button(CRTCFGDlg::kIdCompare)->click();

  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  const app::CompareWindow& compare = *rig.Window().ComparisonView();
  // The summary calls them equal, yet the byte line reports both flipped bytes as not loaded and
  // none outside the listing.
  EXPECT_EQ(compare.SummaryLine()->text().toStdString(), "The configurations are equal.");
  EXPECT_TRUE(compare.BytesLine()->isVisibleTo(&compare));
  EXPECT_EQ(compare.BytesLine()->text().toStdString(),
            "0 bytes differ outside the listing (header, communication block, reserved bytes).\n"
            "2 bytes differ that the tool does not load (a download never sends them).");
}

// The file dialog of Compare… offers the file type as Read CFG file does, in
// the window's language.
TEST(Compare, TheFileDialogSpeaksTheWindowsLanguage) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  // Dialogs recorded during LoadFile are dropped so that index 0 below is the Read CFG file
  // dialog.
  rig.ui.open_dialogs.clear();
  // With the Japanese translations loaded, the test requires the Read CFG file filter to differ
  // from the English text and Compare's filter to equal it.
  const app::Translations translations(app::Language::kJapanese);
  ASSERT_TRUE(translations.Loaded());
  // A cancelled open dialog still records its filter, which is all this test needs; no file is
  // read.
  rig.ui.open_answers = {std::nullopt};
  rig.Window().OnReadCfgFile();
  rig.ui.choice_answers = {kWithFile};
  rig.ui.open_answers = {std::nullopt};
  rig.Window().OnCompare();
  ASSERT_EQ(rig.ui.open_dialogs.size(), 2u);
  EXPECT_NE(rig.ui.open_dialogs[0].filter, "Parameter Files(*.cfg)|*.cfg||");
  EXPECT_EQ(rig.ui.open_dialogs[1].filter, rig.ui.open_dialogs[0].filter);
}

TEST(Compare, AnotherModelIsNamed) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  rig.ui.choice_answers = {kWithFile};
  // The base image with a different model code and nothing else changed.
  rig.ui.open_answers = {WriteCfg(rig, "krt610.cfg", ConfigImage(200, 3, 2, 1, 25))};
  rig.Window().OnCompare();

  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  const app::CompareWindow& compare = *rig.Window().ComparisonView();
  EXPECT_TRUE(compare.ModelLine()->isVisibleTo(&compare));
  EXPECT_EQ(compare.ModelLine()->text().toStdString(), "The models differ: RT610X -> KRT610");
  EXPECT_EQ(compare.SourcesLine()->text().toStdString(), "Loaded: a.cfg (RT610X)\nCompared with: krt610.cfg (KRT610)");
  // A model difference alone keeps the summary from calling the configurations equal.
  EXPECT_NE(compare.SummaryLine()->text().toStdString(), "The configurations are equal.");
  // The model code, 6200 against 200: both of its bytes.
  EXPECT_EQ(compare.BytesLine()->text().toStdString(),
            "2 bytes differ outside the listing (header, communication block, reserved bytes).");
}

TEST(Compare, FileFailuresAndCancelsShowNoComparison) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  const std::string missing = rig.dir.File("missing.cfg");

  // Three calls: the question cancelled, the file dialog cancelled, then a missing file; only the
  // last two open a dialog and only the third produces an error.
  rig.ui.choice_answers = {std::nullopt, kWithFile, kWithFile};
  rig.ui.open_answers = {std::nullopt, missing};
  for (int k = 0; k < 3; ++k) rig.Window().OnCompare();

  EXPECT_EQ(rig.ui.Transcript(), (Strings{kCompareQuestion, kCompareQuestion, kCompareQuestion,
                                          "error: Failed to read\nFailed to open file"}));
  // The detail names the missing path followed by the system's text for ENOENT.
  EXPECT_EQ(rig.ui.messages.back().informative, missing + ": " + std::strerror(ENOENT));
  EXPECT_EQ(rig.ui.open_dialogs.size(), 2u);
  EXPECT_EQ(rig.Window().ComparisonView(), nullptr);
  EXPECT_EQ(rig.Source(), "a.cfg");
}

TEST(Compare, WithTheDeviceUploadsIntoAComparisonOnly) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  Bytes loaded;
  // Snapshot of the loaded image, to show afterwards that comparing with the device leaves it
  // unchanged.
  rig.Window().Database().CopyImage(loaded);
  rig.device.type_code = 40;
  rig.device.config = PlantImage(2, 0, Sjis(u8"温度"));
  rig.ui.choice_answers = {kWithDevice};
  rig.Window().OnCompare();

  EXPECT_EQ(rig.ui.Transcript(), Strings{kCompareQuestion});
  // The comparison sends exactly one request to the device.
  EXPECT_EQ(rig.device.requests, Strings{"G CONFIG"});
  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  const app::CompareWindow& compare = *rig.Window().ComparisonView();
  // The fourth column is titled after the device and its port, not a file name.
  EXPECT_EQ(Headers(*compare.Table()), (Strings{"Group", "Item", "Loaded", "Device on COM1"}));
  EXPECT_EQ(Shown(*compare.Table()), (Table{{"Display settings"},
                                            {"Back light brightness", "", "5", "3"},
                                            {"User's parameter table"},
                                            {"User's parameter table", "1", EntryData("Name"), EntryData("温度")}}));
  // The device plant differs from the file only in listed fields, so no byte outside the listing
  // is counted.
  EXPECT_EQ(compare.BytesLine()->text().toStdString(),
            "0 bytes differ outside the listing (header, communication block, reserved bytes).");
  // The loaded configuration is the file's, unchanged.
  Bytes after;
  rig.Window().Database().CopyImage(after);
  EXPECT_EQ(after, loaded);
  EXPECT_EQ(rig.Source(), "a.cfg");
  // The state still records a file as the source, not an upload.
  EXPECT_EQ(rig.Window().Database().GetState(), FromFile);
}

TEST(Compare, DeviceFailuresAreShownAsTheUploadShowsThem) {
  const struct {
    const char* name;
    std::function<void(WindowRig&)> arrange;
    std::string message;
    std::string informative;
  } cases[] = {
      {"port missing", [](WindowRig& r) { r.port.FailOpen("/dev/fake: No such file or directory"); },
       "error: Failed to read\nFailed to initialize COM port", "/dev/fake: No such file or directory"},
      {"silent device", [](WindowRig& r) { r.device.silent = true; }, "error: Failed to read\nFailed to communicate",
       "no answer from the device on /dev/fake\nCheck that the device is switched on and connected to this port, and "
       "check the cable or USB adapter.\nPort setting lists the ports present."},
      {"unknown model", [](WindowRig& r) { r.device.config = ConfigImage(5200, 3, 2); },
       "error: Failed to read\nIllegal data (Error code: 01)", ""},
  };
  // Each case gets a fresh rig so that one case's port or device state cannot leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
    rig.device.type_code = 40;
    rig.device.config = PlantImage(2);
    // The arrange step runs after the working device is set up, so it overrides that setup.
    c.arrange(rig);
    rig.ui.choice_answers = {kWithDevice};
    rig.Window().OnCompare();
    EXPECT_EQ(rig.ui.Transcript(), (Strings{kCompareQuestion, c.message}));
    // The unknown-model case expects an empty detail text.
    EXPECT_EQ(rig.ui.messages.back().informative, c.informative);
    EXPECT_EQ(rig.Window().ComparisonView(), nullptr);
    EXPECT_EQ(rig.Source(), "a.cfg");
  }
}

TEST(Compare, TheDevicesUploadRunsBehindTheProgressDialogAndCanBeCancelled) {
  // The rig is built with a blocking communication object so the upload stays in progress until it
  // is cancelled.
  WindowRig rig(std::nullopt, [](link::Port& port, link::PortResolver resolver) {
    return std::make_unique<BlockingCom>(port, std::move(resolver));
  });
  auto& com = dynamic_cast<BlockingCom&>(rig.Window().Com());
  // The blocking object watches the window's cancel flag, which the progress dialog's Cancel
  // button is expected to set.
  com.flag = &rig.Window().CancelFlag();
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  rig.Window().show();

  QString title;
  // Runs on the next modal window: it records the title, requires a progress dialog and presses
  // its Cancel button.
  OnNextModal cancel([&](QWidget* modal) {
    title = modal->windowTitle();
    auto* progress = qobject_cast<app::OperationProgressDialog*>(modal);
    ASSERT_NE(progress, nullptr);
    progress->CancelButton()->click();
  });
  rig.ui.choice_answers = {kWithDevice};
  rig.Window().OnCompare();

  EXPECT_TRUE(cancel.Seen());
  EXPECT_EQ(title.toStdString(), "Upload from device");
  // The recorded thread id differs from the test's, so the upload ran on a worker thread and not
  // on the UI thread.
  EXPECT_NE(com.thread, std::this_thread::get_id());
  // A cancelled upload is reported as information, not as an error, and no comparison is shown.
  EXPECT_EQ(rig.ui.Transcript(), (Strings{kCompareQuestion, "information: Failed to read"}));
  EXPECT_EQ(rig.Window().ComparisonView(), nullptr);
}

TEST(Compare, ALaterLoadMarksTheComparisonOutdated) {
  WindowRig rig;
  LoadFile(rig, WriteCfg(rig, "a.cfg", PlantImage(4)));
  const std::string other = WriteCfg(rig, "b.cfg", PlantImage(2));
  rig.ui.choice_answers = {kWithFile};
  rig.ui.open_answers = {other};
  rig.Window().OnCompare();
  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  // Kept so the test can check the outdated mark on this window after later loads.
  app::CompareWindow* first = rig.Window().ComparisonView();
  EXPECT_FALSE(first->OutdatedLine()->isVisibleTo(first));
  rig.ui.messages.clear();

  // The same configuration read again is no change.
  LoadFile(rig, rig.dir.File("a.cfg"));
  EXPECT_FALSE(first->OutdatedLine()->isVisibleTo(first));
  LoadFile(rig, other);
  EXPECT_TRUE(first->OutdatedLine()->isVisibleTo(first));
  EXPECT_EQ(first->OutdatedLine()->text().toStdString(), "The loaded configuration has changed since this comparison.");

  // A new comparison takes the place of the old one.
  rig.ui.choice_answers = {kWithFile};
  rig.ui.open_answers = {other};
  rig.Window().OnCompare();
  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  // The new comparison is a different window, and b.cfg compared with itself is reported equal.
  EXPECT_NE(rig.Window().ComparisonView(), first);
  EXPECT_EQ(rig.Window().ComparisonView()->SummaryLine()->text().toStdString(), "The configurations are equal.");
}

// The real question box: a button for each choice beside Cancel.
TEST(Compare, TheQuestionOffersEachChoiceAsAButton) {
  const struct {
    const char* press;
    std::optional<std::size_t> answer;
  } cases[] = {{"The device", kWithDevice}, {"A CFG file…", kWithFile}, {"Escape", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    // The real Qt services are used here, not the rig's fake, so an actual message box appears.
    app::QtUiServices ui;
    Strings buttons;
    // Records every button's text, then presses the button named by the case, or sends Escape.
    OnNextModal press([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text().toStdString());
      if (std::string(c.press) == "Escape") {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      }
      for (QAbstractButton* button : box->buttons())
        if (button->text() == QString::fromUtf8(c.press)) button->click();
    });
    // AskChoice returns the pressed choice's index, or nullopt when the box is escaped.
    EXPECT_EQ(ui.AskChoice({"Compare the loaded configuration with:", {}, {}}, {"A CFG file…", "The device"}),
              c.answer);
    // Sorted because the test does not fix the order in which the box lays out its buttons.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (Strings{"A CFG file…", "Cancel", "The device"}));
  }
}

// ---- Screenshots ----------------------------------------------------------------

// The view and compare windows as a user sees them, into the build folder for README.
TEST(ViewWindows, Screenshots) {
  WindowRig rig;
  Bytes plant = PlantImage(4, 0, Sjis(u8"流量"));
  const std::u8string names[] = {u8"流量", u8"温度", u8"圧力"};
  // Gives the first three entries Shift-JIS names and sets each one's enabled byte, so the
  // screenshot lists several live entries.
  for (std::size_t entry = 0; entry < std::size(names); ++entry) {
    const std::size_t record = kUserParamSize * entry;
    const std::string name = Sjis(names[entry]);
    std::copy(name.begin(), name.end(),
              plant.begin() + static_cast<std::ptrdiff_t>(image::FieldOffset("user_params.name") + record));
    plant[image::FieldOffset("user_params.enabled") + record] = 1;
  }
  LoadFile(rig, WriteCfg(rig, "plant-a.cfg", plant));
  rig.Window().show();
  rig.Window().OnViewSettings();
  app::ViewWindow& view = *rig.Window().SettingsView();
  view.FilterBox()->setText(QStringLiteral("user"));
  // Selects a row so the picture shows the selection highlight under the "user" filter.
  view.Table()->selectRow(5);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QImage viewShot = Screenshot(view, "window-view.png");

  rig.device.type_code = 40;
  // The device plant differs in back light, entry 0's name and the LCD minor word, so the
  // comparison shows rows and a byte count.
  rig.device.config = PlantImage(2, 0, Sjis(u8"流量計"), 35);
  rig.ui.choice_answers = {kWithDevice};
  rig.Window().OnCompare();
  ASSERT_NE(rig.Window().ComparisonView(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.Window().ComparisonView()));
  const QImage compareShot = Screenshot(*rig.Window().ComparisonView(), "window-compare.png");

  // Each screenshot must have produced an image.
  for (const QImage* shot : {&viewShot, &compareShot}) EXPECT_FALSE(shot->isNull());
}

}  // namespace
}  // namespace krt::test
