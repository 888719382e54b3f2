// The window in Japanese: the locale and --lang choose the language, every
// string-table entry has its Japanese text, and every command shows Japanese
// that fits its control, at the ordinary font and at twice its size.

#include "app/language.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/com_dlg.hpp"
#include "app/port_numbers.hpp"
#include "app/rtcfg_app.hpp"
#include "app_test_support.hpp"
#include "link/port_advice.hpp"
#include "link/posix_port.hpp"
#include "messages/result_texts.hpp"
#include "store/config_db.hpp"
#include "store/config_io.hpp"

namespace krt::test {
namespace {

using app::CRTCFGDlg;
using app::Language;
using messages::TextId;

// Turns a UTF-8 literal into a std::string byte for byte, so expected Japanese texts compare
// directly with the UTF-8 strings the app functions return.
std::string U8(std::u8string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// A text counts as Japanese once any UTF-16 unit lies in hiragana/katakana (0x3040–0x30FF) or the
// common CJK ideographs (0x4E00–0x9FFF). For example, "データなし" passes on デ (0x30C7), while "RT610X"
// or an empty, untranslated string fails.
bool HasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Characters outside these two blocks, such as full-width punctuation or surrogate halves,
    // never make a text Japanese alone.
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF)) return true;
  }
  return false;
}

TEST(WindowLanguage, LocaleVariablesInPosixOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    Language expected;
  };
  // The cases pin the order LC_ALL, then LC_MESSAGES, then LANG. The first variable that is set
  // and non-empty decides, even when it names English, and a value without a "ja" language such as
  // "j" falls back to English.
  const Case cases[] = {
      {"nothing set", {}, Language::kEnglish},
      {"LANG ja", {{"LANG", "ja_JP.UTF-8"}}, Language::kJapanese},
      {"LANG en", {{"LANG", "en_US.UTF-8"}}, Language::kEnglish},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "C"}}, Language::kJapanese},
      {"LC_MESSAGES English wins over LANG", {{"LC_MESSAGES", "C"}, {"LANG", "ja_JP.UTF-8"}}, Language::kEnglish},
      {"LC_ALL before all", {{"LC_ALL", "ja_JP"}, {"LC_MESSAGES", "en_GB"}, {"LANG", "C"}}, Language::kJapanese},
      {"LC_ALL English", {{"LC_ALL", "C.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, Language::kEnglish},
      {"empty LC_ALL is not set", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, Language::kJapanese},
      {"jam is no language of ours", {{"LANG", "j"}}, Language::kEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers like getenv: nullptr for a variable the case does not set, otherwise its value.
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(app::LanguageOfLocale(lookup), c.expected);
  }
  // Only the exact lowercase names are accepted; upper case, other languages and the empty name
  // give no language.
  EXPECT_EQ(app::LanguageByName("ja"), Language::kJapanese);
  EXPECT_EQ(app::LanguageByName("en"), Language::kEnglish);
  EXPECT_EQ(app::LanguageByName("JA"), std::nullopt);
  EXPECT_EQ(app::LanguageByName("de"), std::nullopt);
  EXPECT_EQ(app::LanguageByName(""), std::nullopt);
}

TEST(WindowLanguage, EveryStringTableEntryHasItsJapaneseText) {
  QTranslator japanese;
  ASSERT_TRUE(japanese.load(QString::fromLatin1(app::kJapaneseTranslation)));
  const std::vector<TextId> ids = messages::TextIds();
  ASSERT_EQ(ids.size(), 23u);  // the fixed table and the safe download's three
  // QTranslator::translate gives an empty string for a text it lacks, so a missing entry fails
  // HasJapanese rather than passing as English.
  for (const TextId id : ids) {
    const std::string english(messages::Text(id));
    SCOPED_TRACE(english);
    const QString translated = japanese.translate(app::kTranslationContext, english.c_str());
    EXPECT_TRUE(HasJapanese(translated)) << translated.toStdString();
    // The %02d of the error codes stays in the Japanese text.
    EXPECT_EQ(english.find("%02d") != std::string::npos, translated.contains(QStringLiteral("%02d")));
  }
  // The list lupdate reads holds exactly the string table's texts.
  const std::vector<app::TranslatableText> listed = app::TranslatableTexts();
  // The two lists are compared position by position, so they must agree in order as well as in id
  // and source text.
  ASSERT_EQ(listed.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(listed[i].id, ids[i]);
    EXPECT_EQ(std::string(listed[i].source), std::string(messages::Text(ids[i])));
  }
}

TEST(WindowLanguage, AdviceUnderAFailureIsJapanese) {
  // Every line link/ can give, with %1 for the port or device, is listed for
  // the translation and has its Japanese text.
  std::vector<std::string> patterns = {link::SilentDeviceLine("%1"), link::kSilentDeviceCheck};
  // Both membership states are walked because PermissionAdvice can give different lines for each,
  // and every one of them must be translatable.
  for (const link::GroupMembership membership :
       {link::GroupMembership::kNotLoggedIn, link::GroupMembership::kNotMember}) {
    for (const std::string& line : link::PermissionAdvice("%1", {link::kSerialGroup, membership}))
      patterns.push_back(line);
  }
  for (const std::string& line : link::ExchangeFaultLines("%1")) patterns.push_back(line);
  const std::vector<const char*> listed = app::TranslatableAdvice();
  // Equal counts together with each pattern being found below mean the translation list and the
  // lines link/ produces cover each other.
  EXPECT_EQ(listed.size(), patterns.size());
  QTranslator japanese;
  ASSERT_TRUE(japanese.load(QString::fromLatin1(app::kJapaneseTranslation)));
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    EXPECT_NE(std::find_if(listed.begin(), listed.end(), [&](const char* p) { return pattern == p; }), listed.end());
    const QString translated = japanese.translate(app::kTranslationContext, pattern.c_str());
    EXPECT_TRUE(HasJapanese(translated)) << translated.toStdString();
    EXPECT_EQ(pattern.find("%1") != std::string::npos, translated.contains(QStringLiteral("%1")));
  }

  // With no Translations object alive the advice stays English, with %1 replaced by the port text.
  EXPECT_EQ(app::TranslatedAdvice(link::SilentDeviceLine("%1"), "COM3 (/dev/ttyUSB0)"),
            "no answer from the device on COM3 (/dev/ttyUSB0)");
  // While this object lives, the same call yields the Japanese pattern with the port text
  // substituted in its own place.
  const app::Translations translations(Language::kJapanese);
  EXPECT_EQ(app::TranslatedAdvice(link::SilentDeviceLine("%1"), "COM3 (/dev/ttyUSB0)"),
            U8(u8"COM3 (/dev/ttyUSB0) の機器から応答がありません"));
}

TEST(WindowLanguage, WhatARefusedFileHoldsIsSaidInJapanese) {
  // Every pattern store/ can give for a refused file is listed for the
  // translation, in its order, and has its Japanese text with the same %N.
  const std::vector<const char*> patterns = RefusalPatterns();
  const std::vector<const char*> listed = app::TranslatableRefusals();
  ASSERT_EQ(listed.size(), patterns.size());
  QTranslator japanese;
  ASSERT_TRUE(japanese.load(QString::fromLatin1(app::kJapaneseTranslation)));
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    SCOPED_TRACE(patterns[i]);
    // Refusal patterns are matched by position, so a pattern added to store/ must be added to the
    // list at the same index.
    EXPECT_EQ(std::string(listed[i]), std::string(patterns[i]));
    const QString translated = japanese.translate(app::kTranslationContext, patterns[i]);
    EXPECT_TRUE(HasJapanese(translated)) << translated.toStdString();
    for (const char* number : {"%1", "%2", "%3", "%4"})
      EXPECT_EQ(std::string(patterns[i]).find(number) != std::string::npos, translated.contains(QLatin1String(number)));
  }
  // A null pattern gives an empty text instead of a translation.
  EXPECT_EQ(app::TranslatedRefusal(nullptr, {}), "");
  // The arguments fill %1, %2 and %3 in order: "20", "1024", "2048".
  EXPECT_EQ(app::TranslatedRefusal(patterns[1], {"20", "1024", "2048"}),
            "20 bytes, too short for a configuration of 1024 or 2048 bytes");
  const app::Translations translations(Language::kJapanese);
  EXPECT_EQ(app::TranslatedRefusal(patterns[1], {"20", "1024", "2048"}),
            U8(u8"20 バイトしかなく、設定ファイル (1024 または 2048 バイト) には短すぎます"));
}

TEST(WindowLanguage, MessagesAndReasonsInJapanese) {
  const app::Translations translations(Language::kJapanese);
  ASSERT_TRUE(translations.Loaded());
  // The error code 3 is formatted through the %02d kept in the translation, giving "03".
  EXPECT_EQ(app::TranslatedReason(messages::Procedure::kConfigWrite, kWriteDeviceError, 3),
            U8(u8"機器エラー (エラーコード: 03)"));
  EXPECT_EQ(app::TranslatedReason(messages::Procedure::kConfigRead, kReadBadImage),
            U8(u8"不正なデータ (エラーコード: 02)"));
  EXPECT_EQ(app::TranslatedFailureMessage(TextId::kFailedToRead,
                                          app::TranslatedReason(messages::Procedure::kConfigRead, kReadPortFailed)),
            U8(u8"読み込みに失敗しました\nCOMポートを初期化できません"));
  // Qt's own texts (the message boxes' buttons) from Debian's qt6-translations-l10n.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), U8(u8"はい(&Y)"))
      << "is qt6-translations-l10n installed?";
  // The model line: the prefix translated, the model name as it is.
  EXPECT_EQ(app::ModelLabel(11), U8(u8"機種 : ") + app::ModelName(11));
}

TEST(WindowLanguage, EnglishNeedsNoTranslation) {
  const app::Translations translations(Language::kEnglish);
  // English loads without any translation file and returns the source texts unchanged.
  EXPECT_TRUE(translations.Loaded());
  EXPECT_EQ(app::TranslatedTextUtf8(TextId::kNoData), "No data");
  EXPECT_EQ(app::TranslatedReason(messages::Procedure::kConfigWrite, kWriteDeviceError, 3),
            "Device error (Error code: 03)");
}

// The text of a control and how much room the control gives it.
struct Room {
  // Text as drawn, without '&' mnemonic markers.
  QString text;
  // Pixel width the text needs, margins and frame included.
  int needed = 0;
  // Pixel width the control offers it.
  int available = 0;
};

// Measures the four control kinds that show text. Any other widget returns an empty Room, which
// the caller skips.
Room RoomOf(QWidget* widget) {
  const QFontMetrics fm = widget->fontMetrics();
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    QString text = button->text();
    // The '&' only underlines the next letter and takes no width, so "&Finish" is measured as
    // "Finish".
    text.remove(QLatin1Char('&'));
    return {text, fm.horizontalAdvance(text) + margin, button->width()};
  }
  if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    // The title sits on the frame, indented by a character at either side.
    return {box->title(), fm.horizontalAdvance(box->title()) + 2 * fm.averageCharWidth(), box->width()};
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // contentsRect leaves out the label's frame and margins, so only the inner width counts.
    return {label->text(), fm.horizontalAdvance(label->text()), label->contentsRect().width()};
  }
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    // The frame is drawn on both the left and the right edge.
    const int frame = 2 * line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line);
    return {line->text(), fm.horizontalAdvance(line->text()) + frame, line->width()};
  }
  return {};
}

void ExpectEveryTextFits(QWidget& window) {
  // findChildren searches recursively, so controls inside group boxes and layouts are checked too.
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    const Room room = RoomOf(widget);
    if (room.text.isEmpty()) continue;
    SCOPED_TRACE(room.text.toStdString());
    EXPECT_LE(room.needed, room.available) << widget->objectName().toStdString();
  }
}

// Every command of the window (the eight and any added beside them) and the
// group titles read Japanese.
void ExpectJapaneseCommands(CRTCFGDlg& window) {
  const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
  // At least the eight commands; further buttons are checked as well and must also be Japanese.
  EXPECT_GE(buttons.size(), 8);
  for (const QPushButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_TRUE(HasJapanese(button->text())) << button->text().toStdString();
  }
  for (const QGroupBox* box : window.findChildren<QGroupBox*>()) {
    EXPECT_TRUE(HasJapanese(box->title())) << box->title().toStdString();
  }
}

// The parameter scales the application font's point size. It is applied before the window is
// built, so layouts are computed at that size.
class JapaneseWindow : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    saved_font_ = QApplication::font();
    QFont font = saved_font_;
    font.setPointSizeF(font.pointSizeF() * GetParam());
    QApplication::setFont(font);
  }
  // Restores the saved font so that later tests see the ordinary size.
  void TearDown() override { QApplication::setFont(saved_font_); }

 private:
  QFont saved_font_;
};

TEST_P(JapaneseWindow, EveryCommandIsJapaneseAndEveryTextFits) {
  const app::Translations translations(Language::kJapanese);
  ASSERT_TRUE(translations.Loaded());
  WindowRig rig;
  ExpectJapaneseCommands(rig.Window());
  // Before anything is loaded, the source line shows the translated "No data" text.
  EXPECT_EQ(rig.Source(), U8(u8"データなし"));
  EXPECT_TRUE(HasJapanese(rig.Window().PortLine()->toolTip()));
  ExpectEveryTextFits(rig.Window());

  // With a configuration: the source and the model's lines.
  rig.device.type_code = 40;
  rig.device.config = ConfigImage(6200, 3, 2, 1, 25);
  rig.Window().OnUploadFromDevice();
  // The upload must produce exactly one message, the Japanese completion notice, and no error.
  ASSERT_EQ(rig.ui.Transcript(), std::vector<std::string>{"information: " + U8(u8"読み込みが完了しました")});
  EXPECT_EQ(rig.Source(), U8(u8"機器から読み込み済み"));
  EXPECT_EQ(rig.ModelText(), U8(u8"機種 : RT610X"));
  // Measured again because the upload replaces the source and model texts with longer ones.
  ExpectEveryTextFits(rig.Window());

  // The port dialog.
  app::CComDlg dialog(rig.Window().Com(), std::vector<std::string>(20, "COM1:"), &rig.Window());
  EXPECT_EQ(dialog.windowTitle().toStdString(), U8(u8"ポート設定"));
  ExpectEveryTextFits(dialog);
}

INSTANTIATE_TEST_SUITE_P(Scales, JapaneseWindow, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           // The names come from the integer part of the scale, so 1.0 and 2.0
                           // give "Scale1x" and "Scale2x".
                           return "Scale" + std::to_string(static_cast<int>(info.param)) + "x";
                         });

TEST(WindowLanguage, LangOptionChoosesTheWindowsLanguage) {
  struct Case {
    std::vector<std::string> args;
    std::string upload;
  };
  const Case cases[] = {
      {{"krtcfg", "--lang", "ja"}, U8(u8"機器から読み込み")},
      {{"krtcfg", "--lang=en"}, "Upload from device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    app::AppEnvironment env;
    env.make_port = [] { return std::make_unique<link::PosixPort>(); };
    env.settings_path = dir.File("KRTCFG.conf");
    env.discovery = EmptyDiscovery(dir);
    std::string upload;
    // Only the "ja" case checks the full Japanese window; for "--lang=en" the last argument is the
    // whole option, so it is false.
    const bool japanese = c.args.back() == "ja";
    env.on_window = [&upload, japanese](CRTCFGDlg& window) {
      upload = window.Button(CRTCFGDlg::kIdUpload)->text().toStdString();
      if (japanese) {
        ExpectJapaneseCommands(window);
        ExpectEveryTextFits(window);
      }
      // Queued with a zero timeout, so OnFinish runs once Run's event loop is going; the window
      // then closes and Run can return 0.
      QTimer::singleShot(0, &window, &CRTCFGDlg::OnFinish);
    };
    // argv needs writable char*, so the pointers come from a local copy of the arguments. The
    // trailing nullptr follows the C convention and is not counted in argc.
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    app::CRTCFGApp application(std::move(env));
    EXPECT_EQ(application.Run(argc, argv.data()), 0);
    // The upload button's text as read inside the run shows which language --lang selected.
    EXPECT_EQ(upload, c.upload);
  }
  // The run's translations are gone with it.
  EXPECT_EQ(app::TranslatedTextUtf8(TextId::kNoData), "No data");
}

}  // namespace
}  // namespace krt::test
