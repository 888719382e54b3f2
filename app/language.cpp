/*
 * The interface language is chosen from the environment or from a name. For Japanese, Qt's own
 * translator and the application's translation are installed, each only if it loads. The English
 * texts handed to the translation tools are listed here, and lookups go through
 * QCoreApplication::translate in kTranslationContext. TranslatedText falls back to English when a
 * translation's printf conversions differ from the original. Advice and refusal patterns take
 * %1-style arguments, filled by QString::arg or FillRefusal.
 */
#include "app/language.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "store/config_db.hpp"

namespace krt::app {
namespace {

using messages::Procedure;
using messages::TextId;

// The printf conversions of a text, in order ("%02d" and the like).
std::string Conversions(std::string_view text) {
  // Builds a key of each conversion followed by a space: "Error code: %02d)" gives "%02d ",
  // "100%%" gives "%% ", and a '%' with no terminating letter takes the rest of the text.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    const std::size_t end = text.find_first_of("dsuxXc%", i + 1);
    // The search runs to the next of those letters wherever it lies, so "%1 bytes" gives "%1 bytes
    // "; the key is only compared, never used to format.
    out += text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i + 1);
    out += ' ';
    if (end == std::string_view::npos) break;
    // Skipping to the end keeps the second '%' of "%%" from starting another conversion.
    i = end;
  }
  return out;
}

}  // namespace

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides, and later ones are
// ignored: LC_ALL "C" with LANG "ja_JP.UTF-8" gives English. With none set the result is English.
Language LanguageOfLocale(const EnvironmentLookup& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    // Only the first two characters count, so "ja_JP.UTF-8" and "ja" give Japanese; substr on a
    // one-character value just returns that character.
    return std::string_view(value).substr(0, 2) == "ja" ? Language::kJapanese : Language::kEnglish;
  }
  return Language::kEnglish;
}

// Only the exact names match: "ja_JP" or "EN" give nullopt.
std::optional<Language> LanguageByName(std::string_view name) {
  if (name == "en") return Language::kEnglish;
  if (name == "ja") return Language::kJapanese;
  return std::nullopt;
}

Translations::Translations(Language language) {
  // English installs no translator, since the source texts are English.
  if (language == Language::kEnglish) return;
  qt_ = std::make_unique<QTranslator>();
  // QTranslator looks in Qt's translation directory for qtbase_ followed by the names of the
  // Japanese locale.
  if (qt_->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt_.get());
  } else {
    qt_.reset();  // without Qt's own, the standard buttons stay English
  }
  own_ = std::make_unique<QTranslator>();
  // The two translators are independent: Qt's buttons can be Japanese while the application's
  // texts stay English, or the reverse; loaded_ tells only about the application's own.
  loaded_ = own_->load(QString::fromLatin1(kJapaneseTranslation));
  if (loaded_) {
    QCoreApplication::installTranslator(own_.get());
  } else {
    // A translator that failed to load is dropped instead of being kept uninstalled.
    own_.reset();
  }
}

// A translator removes itself from the application when destroyed.
Translations::~Translations() = default;

// QT_TRANSLATE_NOOP only marks a text for extraction and yields it unchanged, so each entry pairs
// a TextId with its English text.
std::vector<TranslatableText> TranslatableTexts() {
  return {
      {TextId::kParameterFilter, QT_TRANSLATE_NOOP("krtcfg", "Parameter Files(*.cfg)|*.cfg||")},
      {TextId::kNoData, QT_TRANSLATE_NOOP("krtcfg", "No data")},
      {TextId::kUploadedFromDevice, QT_TRANSLATE_NOOP("krtcfg", "Uploaded from device")},
      {TextId::kFailedToRead, QT_TRANSLATE_NOOP("krtcfg", "Failed to read")},
      {TextId::kFailedToWrite, QT_TRANSLATE_NOOP("krtcfg", "Failed to write")},
      {TextId::kFailedToOpenFile, QT_TRANSLATE_NOOP("krtcfg", "Failed to open file")},
      {TextId::kFailedToReadFile, QT_TRANSLATE_NOOP("krtcfg", "Failed to read file")},
      {TextId::kIllegalDataCode, QT_TRANSLATE_NOOP("krtcfg", "Illegal data (Error code: %02d)")},
      {TextId::kInternalError, QT_TRANSLATE_NOOP("krtcfg", "Internal error")},
      {TextId::kFailedToInitPort, QT_TRANSLATE_NOOP("krtcfg", "Failed to initialize COM port")},
      {TextId::kFailedToCommunicate, QT_TRANSLATE_NOOP("krtcfg", "Failed to communicate")},
      {TextId::kFailedToWriteFile, QT_TRANSLATE_NOOP("krtcfg", "Failed to write file")},
      {TextId::kDeviceErrorCode, QT_TRANSLATE_NOOP("krtcfg", "Device error (Error code: %02d)")},
      {TextId::kIllegalData, QT_TRANSLATE_NOOP("krtcfg", "Illegal data")},
      {TextId::kUnsupportedDevice, QT_TRANSLATE_NOOP("krtcfg", "Unsupported device")},
      {TextId::kReadingCompleted, QT_TRANSLATE_NOOP("krtcfg", "Reading completed")},
      {TextId::kWritingCompleted, QT_TRANSLATE_NOOP("krtcfg", "Writing completed")},
      {TextId::kOverwrite, QT_TRANSLATE_NOOP("krtcfg", "Overwrite?")},
      {TextId::kDeviceModelPrefix, QT_TRANSLATE_NOOP("krtcfg", "Device Model : ")},
      {TextId::kLcdVersionPrefix, QT_TRANSLATE_NOOP("krtcfg", "LCD Ver. : ")},
      {TextId::kDownloadDeclined, QT_TRANSLATE_NOOP("krtcfg", "Download declined; nothing was sent")},
      {TextId::kBackupFailed,
       QT_TRANSLATE_NOOP("krtcfg", "The device's configuration could not be backed up; nothing was sent")},
      {TextId::kVerifyFailed,
       QT_TRANSLATE_NOOP("krtcfg", "Verify failed: the device holds other settings than were sent")},
  };
}

std::vector<const char*> TranslatableAdvice() {
  // The longest lines are named apart: split over two lines in the list they would look like a missing comma.
  static constexpr const char* kNotLoggedIn = QT_TRANSLATE_NOOP(
      "krtcfg",
      "Hint: you are in the group \"dialout\", which may open %1, but have not logged in again since you were added.");
  static constexpr const char* kSilentCheck = QT_TRANSLATE_NOOP(
      "krtcfg", "Check that the device is switched on and connected to this port, and check the cable or USB adapter.");
  return {
      QT_TRANSLATE_NOOP("krtcfg", "no answer from the device on %1"),
      kSilentCheck,
      kNotLoggedIn,
      QT_TRANSLATE_NOOP("krtcfg", "Log out and in again (or start a shell with: newgrp dialout)."),
      QT_TRANSLATE_NOOP("krtcfg", "Hint: only members of the group \"dialout\" may open %1, and you are not one."),
      QT_TRANSLATE_NOOP("krtcfg", "Add yourself with: sudo usermod -aG dialout $USER   then log out and in again."),
      // What went wrong in an exchange, as link::ExchangeFaultLines gives them.
      QT_TRANSLATE_NOOP("krtcfg", "the line to the device on %1 was lost (the device or its adapter went away)"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 stopped answering"),
      QT_TRANSLATE_NOOP(
          "krtcfg",
          "the port %1 returns what was sent to it (a loop-back plug, or a device in another mode, is on it)"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 refused a block three times"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 answered outside the handshake"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 took the request but sent no reply"),
      QT_TRANSLATE_NOOP("krtcfg", "the reply from the device on %1 arrived damaged three times"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 replied to another command"),
      QT_TRANSLATE_NOOP("krtcfg", "the reply from the device on %1 does not end"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 answered with an error block instead of data"),
      QT_TRANSLATE_NOOP("krtcfg", "the status reply of the device on %1 is too short"),
      QT_TRANSLATE_NOOP("krtcfg", "the device on %1 does not take a configuration download"),
  };
}

// translate returns the English when no translation exists; a pattern without %1 is returned as it
// is and the argument is dropped, so arg never runs on a pattern with no placeholder.
std::string TranslatedAdvice(const std::string& englishPattern, const std::string& argument) {
  const QString pattern = QCoreApplication::translate(kTranslationContext, englishPattern.c_str());
  if (!pattern.contains(QStringLiteral("%1"))) return pattern.toStdString();
  return pattern.arg(QString::fromStdString(argument)).toStdString();
}

std::vector<const char*> TranslatableRefusals() {
  static constexpr const char* kLarge =
      QT_TRANSLATE_NOOP("krtcfg", "more than %1 bytes, but a configuration of the %2 in format %3 is %4 bytes");
  return {
      QT_TRANSLATE_NOOP("krtcfg", "the file is empty; a configuration is %1 or %2 bytes"),
      QT_TRANSLATE_NOOP("krtcfg", "%1 bytes, too short for a configuration of %2 or %3 bytes"),
      QT_TRANSLATE_NOOP("krtcfg", "no configuration mark at its start"),
      QT_TRANSLATE_NOOP("krtcfg", "no configuration mark at its start; this looks like a CSV listing"),
      QT_TRANSLATE_NOOP("krtcfg", "no configuration mark at its start; this looks like a text file"),
      QT_TRANSLATE_NOOP("krtcfg", "unknown model code %1"),
      QT_TRANSLATE_NOOP("krtcfg", "%1 bytes, but a configuration of the %2 in format %3 is %4 bytes"),
      kLarge,
      QT_TRANSLATE_NOOP("krtcfg", "format version %1 is not one the %2 accepts (%3)"),
  };
}

// A null pattern gives an empty string; otherwise the translated pattern and its arguments go to
// FillRefusal.
std::string TranslatedRefusal(const char* englishPattern, const std::vector<std::string>& arguments) {
  if (englishPattern == nullptr) return {};
  const std::string pattern = QCoreApplication::translate(kTranslationContext, englishPattern).toStdString();
  return FillRefusal(pattern, arguments);
}

QString TranslatedText(TextId id) {
  const std::string english(messages::Text(id));
  QString translated = QCoreApplication::translate(kTranslationContext, english.c_str());
  // A translation that lost or changed a %02d must not reach the formatting.
  if (Conversions(translated.toStdString()) != Conversions(english)) return QString::fromStdString(english);
  return translated;
}

std::string TranslatedTextUtf8(TextId id) {
  return TranslatedText(id).toStdString();
}

// ReasonText gets TranslatedTextUtf8 as its text lookup, so the texts it uses come out translated.
std::string TranslatedReason(Procedure procedure, int code, int deviceError) {
  return messages::ReasonText(procedure, code, deviceError, TranslatedTextUtf8);
}

// Only the first line is translated; the reason follows after a newline as given.
std::string TranslatedFailureMessage(TextId firstLine, const std::string& reason) {
  return TranslatedTextUtf8(firstLine) + "\n" + reason;
}

}  // namespace krt::app
