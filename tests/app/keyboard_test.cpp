// The window as a keyboard user meets it: Escape in the progress dialog,
// the commands' Alt shortcuts, the Overwrite? question's default, and what a
// user's own Cancel says. Every key goes in as a key event.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "app/com_dlg.hpp"
#include "app/device_task.hpp"
#include "app/language.hpp"
#include "app/qt_ui_services.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app_test_support.hpp"

namespace krt::test {
namespace {

using app::CRTCFGDlg;
using Strings = std::vector<std::string>;

// Holds every device exchange until the window's cancel flag is raised.
class BlockingCom : public link::RTCom {
 public:
  using RTCom::RTCom;
  int ReadConfig(Bytes&) override { return Block(); }
  const link::CancelFlag* flag = nullptr;

 private:
  int Block() {
    flag->wait(0);
    return link::kComFailed;
  }
};

app::ComFactory Blocking() {
  return [](link::Port& port, link::PortResolver resolver) {
    return std::make_unique<BlockingCom>(port, std::move(resolver));
  };
}

// Escape in the progress dialog ends the exchange at once, and a cancel the
// user asked for is no failure: an information box under the command's
// first line.
TEST(Keyboard, EscapeCancelsTheProgressDialog) {
  WindowRig rig(std::nullopt, Blocking());
  auto& com = dynamic_cast<BlockingCom&>(rig.Window().Com());
  com.flag = &rig.Window().CancelFlag();
  rig.Window().show();

  bool escaped = false;
  OnNextModal escape([&](QWidget* modal) {
    auto* progress = qobject_cast<app::OperationProgressDialog*>(modal);
    ASSERT_NE(progress, nullptr);
    QApplication::setActiveWindow(progress);
    QTest::keyClick(progress, Qt::Key_Escape);
    escaped = !progress->CancelButton()->isEnabled();
    // Unblock a dialog that ignored the key, so the test ends either way.
    if (!escaped) progress->CancelButton()->click();
  });
  rig.Window().OnUploadFromDevice();
  EXPECT_TRUE(escape.Seen());
  EXPECT_TRUE(escaped);
  ASSERT_EQ(rig.ui.messages.size(), 1u);
  EXPECT_EQ(rig.ui.messages[0].kind, ScriptedUi::Message::kInformation);
  EXPECT_EQ(rig.ui.messages[0].text, "Failed to read");
  EXPECT_EQ(rig.ui.messages[0].informative, "Cancelled: nothing was read.");
}

TEST(Keyboard, CancelledDownloadIsNoFailure) {
  WindowRig rig(std::nullopt, Blocking());
  auto& com = dynamic_cast<BlockingCom&>(rig.Window().Com());
  com.flag = &rig.Window().CancelFlag();
  const std::string file = rig.dir.File("a.cfg");
  const Bytes image = ConfigImage(6200, 3, 2);
  WriteWholeFile(file, std::string(image.begin(), image.end()));
  rig.ui.open_answers = {file};
  rig.Window().OnReadCfgFile();
  rig.ui.messages.clear();
  rig.Window().show();

  OnNextModal cancel([](QWidget* modal) {
    auto* progress = qobject_cast<app::OperationProgressDialog*>(modal);
    ASSERT_NE(progress, nullptr);
    QTest::keyClick(progress->CancelButton(), Qt::Key_Space);
  });
  rig.Window().OnDownloadToDevice();
  EXPECT_TRUE(cancel.Seen());
  ASSERT_EQ(rig.ui.messages.size(), 1u);
  EXPECT_EQ(rig.ui.messages[0].kind, ScriptedUi::Message::kInformation);
  EXPECT_EQ(rig.ui.messages[0].text, "Failed to write");
  EXPECT_EQ(rig.ui.messages[0].informative, "Cancelled: nothing was written.");
}

// Alt and a letter of each command's text presses it; the texts stay as they are.
TEST(Keyboard, EveryCommandHasAnAltShortcut) {
  const struct {
    int id;
    Qt::Key key;
    const char* text;
  } commands[] = {
      {1001, Qt::Key_U, "Upload from device"}, {1002, Qt::Key_R, "Read CFG file"},
      {1003, Qt::Key_D, "Download to device"}, {1004, Qt::Key_W, "Write to CFG file"},
      {1005, Qt::Key_E, "Export to CSV"},      {1006, Qt::Key_T, "Upload and export to CSV"},
      {1007, Qt::Key_P, "Port setting"},       {1008, Qt::Key_F, "Finish"},
  };
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  // Load a file so that every command is enabled.
  const std::string file = rig.dir.File("a.cfg");
  const Bytes image = ConfigImage(6200, 3, 2);
  WriteWholeFile(file, std::string(image.begin(), image.end()));
  rig.ui.open_answers = {file};
  w.OnReadCfgFile();
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

  for (const auto& c : commands) {
    SCOPED_TRACE(c.text);
    // A closed dialog hands the focus back to the window, as a desktop does.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.Button(c.id)->text().toStdString(), c.text);
    EXPECT_NE(w.Button(c.id)->toolTip().indexOf(QKeySequence(Qt::ALT | c.key).toString(QKeySequence::NativeText)), -1);
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& other : commands)
      spies.push_back(std::make_unique<QSignalSpy>(w.Button(other.id), &QPushButton::clicked));
    // The port dialog opens modally; close it again by its own Escape.
    OnNextModal close([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QTest::keyClick(&w, c.key, Qt::AltModifier);
    // The button shows itself pressed for a moment, then clicks.
    const std::size_t index = static_cast<std::size_t>(&c - commands);
    if (spies[index]->count() == 0) {
      EXPECT_TRUE(spies[index]->wait(10000));
    }
    for (std::size_t i = 0; i < std::size(commands); ++i) {
      EXPECT_EQ(spies[i]->count(), commands[i].id == c.id ? 1 : 0) << commands[i].text;
    }
    if (c.id == 1008) {
      EXPECT_FALSE(w.isVisible());
    }
    QApplication::processEvents();
  }
}

// Alt+R on a file that is not a configuration: the message box keeps its two
// lines and names the file beneath with what was found in it, in the
// window's language.
TEST(Keyboard, ReadCfgFileNamesAFileThatIsNoConfiguration) {
  const auto u8 = [](std::u8string_view text) { return std::string(text.begin(), text.end()); };
  Bytes newer = ConfigImage(6200, 3, 2);
  newer[9] = 9;  // format 9.9, as large as 3.2
  newer[11] = 9;
  const struct {
    const char* file;
    std::string contents;
    app::Language language;
    std::string message;
    std::string found;
  } cases[] = {
      {"listing.cfg", "RT610X Configuration,LCD Ver. 1.2x\r\n\r\nGroup,Item,Data\r\n", app::Language::kEnglish,
       "Failed to read\nIllegal data (Error code: 02)",
       "no configuration mark at its start; this looks like a CSV listing"},
      {"newer.cfg", std::string(newer.begin(), newer.end()), app::Language::kEnglish,
       "Failed to read\nIllegal data (Error code: 01)", "format version 9.9 is not one the RT610X accepts (3.2)"},
      {"listing.cfg", "RT610X Configuration,LCD Ver. 1.2x\r\n\r\nGroup,Item,Data\r\n", app::Language::kJapanese,
       u8(u8"読み込みに失敗しました\n不正なデータ (エラーコード: 02)"),
       u8(u8"先頭に設定ファイルの識別子がありません。CSV の一覧表のようです")},
      {"newer.cfg", std::string(newer.begin(), newer.end()), app::Language::kJapanese,
       u8(u8"読み込みに失敗しました\n不正なデータ (エラーコード: 01)"),
       u8(u8"フォーマットバージョン 9.9 は RT610X では使えません (使えるもの: 3.2)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.language == app::Language::kJapanese ? " (ja)" : ""));
    const app::Translations translations(c.language);
    ASSERT_TRUE(translations.Loaded());
    WindowRig rig;
    CRTCFGDlg& w = rig.Window();
    const std::string file = rig.dir.File(c.file);
    WriteWholeFile(file, c.contents);
    rig.ui.open_answers = {file};
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy read(w.Button(1002), &QPushButton::clicked);
    QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
    if (read.count() == 0) {
      EXPECT_TRUE(read.wait(10000));
    }
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].kind, ScriptedUi::Message::kError);
    EXPECT_EQ(rig.ui.messages[0].text, c.message);
    EXPECT_EQ(rig.ui.messages[0].informative, file + ": " + c.found);
    EXPECT_FALSE(rig.Enabled(1003));
  }
}

TEST(Keyboard, ShortcutOfADisabledCommandDoesNothing) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QSignalSpy spy(w.Button(1003), &QPushButton::clicked);
  QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(rig.ui.messages.empty());
}

// "Overwrite?" names the file under the question and answers No to Enter.
TEST(Keyboard, OverwriteNamesTheFileAndDefaultsToNo) {
  WindowRig rig;
  const std::string existing = rig.dir.File("old.cfg");
  WriteWholeFile(existing, "keep me");
  rig.ui.save_answers = {existing, std::nullopt};
  const std::optional<std::string> chosen =
      app::ChooseSavePath(rig.ui, "Parameter Files(*.cfg)|*.cfg||", ".cfg", "x.cfg");
  EXPECT_FALSE(chosen);
  ASSERT_EQ(rig.ui.messages.size(), 1u);
  EXPECT_EQ(rig.ui.messages[0].text, "Overwrite?");
  EXPECT_EQ(rig.ui.messages[0].informative, existing);
  EXPECT_EQ(rig.ui.messages[0].question, app::QuestionKind::kDefaultNo);

  // The real box: Enter takes the default button.
  app::QtUiServices ui;
  QString informative;
  OnNextModal enter([&informative](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    informative = box->informativeText();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_FALSE(ui.AskYesNo({"Overwrite?", existing, {}}, app::QuestionKind::kDefaultNo));
  EXPECT_EQ(informative.toStdString(), existing);
}

// At a large font setting the whole window, title bar included, is on the screen.
TEST(Keyboard, LargeFontWindowFitsTheScreen) {
  const QFont normal = QApplication::font();
  QFont large = normal;
  large.setPointSize(40);
  QApplication::setFont(large);
  {
    WindowRig rig;
    CRTCFGDlg& w = rig.Window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect available = w.screen()->availableGeometry();
    const int titleBar = 2 * w.fontMetrics().height();
    EXPECT_GE(w.geometry().top() - titleBar, available.top());
    EXPECT_LE(w.geometry().bottom(), available.bottom());
    EXPECT_TRUE(available.contains(w.frameGeometry())) << w.frameGeometry().height() << " " << available.height();
    EXPECT_EQ(w.Button(1001)->text().toStdString(), "Upload from device");
  }
  QApplication::setFont(normal);
}

}  // namespace
}  // namespace krt::test
