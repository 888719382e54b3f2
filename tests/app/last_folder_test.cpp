// The open and save dialogs start in the folder last used, and the folder
// is kept in the settings file for the next run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <filesystem>

#include "app/qt_ui_services.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app_test_support.hpp"

namespace krt::test {
namespace {

TEST(LastFolder, KeptInTheSettingsAndUsedByTheNextDialog) {
  WindowRig rig;
  const std::string folder = rig.dir.File("plant a");
  std::filesystem::create_directories(folder);
  const Bytes image = ConfigImage(6200, 3, 2);
  WriteWholeFile(folder + "/a.cfg", std::string(image.begin(), image.end()));

  // The first dialog has no folder of its own yet.
  rig.ui.open_answers = {folder + "/a.cfg"};
  rig.Window().OnReadCfgFile();
  ASSERT_EQ(rig.ui.start_folders.size(), 1u);
  EXPECT_EQ(rig.ui.start_folders[0], "");
  EXPECT_EQ(SettingsStore(rig.settings.Path()).GetString("Window", "LastFolder"), folder);

  // The save dialog starts there; saving elsewhere moves the folder on.
  const std::string other = rig.dir.File("other");
  std::filesystem::create_directories(other);
  rig.ui.save_answers = {other + "/b.cfg"};
  rig.Window().OnWriteCfgFile();
  ASSERT_EQ(rig.ui.start_folders.size(), 2u);
  EXPECT_EQ(rig.ui.start_folders[1], folder);
  EXPECT_EQ(SettingsStore(rig.settings.Path()).GetString("Window", "LastFolder"), other);
  // The specified initial names stay as they are.
  ASSERT_EQ(rig.ui.open_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.open_dialogs[0].initial_name, "*.cfg");
  ASSERT_EQ(rig.ui.save_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.save_dialogs[0].initial_name, "RT610X.cfg");
}

// The real file dialog opens in the start folder; Escape closes it.
TEST(LastFolder, TheFileDialogOpensThere) {
  TempDir dir;
  app::QtUiServices ui;
  ui.SetStartFolder(dir.Path().string());
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    QString shown;
    OnNextModal look([&shown](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      shown = dialog->directory().absolutePath();
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    const auto chosen = save ? ui.SaveFile("Parameter Files(*.cfg)|*.cfg||", "KRT410.cfg")
                             : ui.OpenFile("Parameter Files(*.cfg)|*.cfg||", "*.cfg");
    EXPECT_FALSE(chosen);
    EXPECT_EQ(shown.toStdString(), std::filesystem::canonical(dir.Path()).string());
  }
}

}  // namespace
}  // namespace krt::test
