#pragma once
// The window's language: Japanese or English, from the locale or --lang, and
// the translations that make it so.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/result_texts.hpp"

class QString;
class QTranslator;

namespace krt::app {

enum class Language { kEnglish, kJapanese };

// The context of the texts translated outside QObject classes (lupdate reads
// the literal "krtcfg" at each call).
inline constexpr const char* kTranslationContext = "krtcfg";

// As POSIX reads the locale for messages: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty decides; Japanese when it begins "ja".
using EnvironmentLookup = std::function<const char*(const char*)>;
Language LanguageOfLocale(const EnvironmentLookup& getenv);
// "en" or "ja" (--lang); nothing for anything else.
std::optional<Language> LanguageByName(std::string_view name);

// The translations of one run, installed while the object lives: the
// program's own (compiled into it) and Qt's for the standard buttons and the
// file dialog (from the system, when installed). English needs none.
class Translations {
 public:
  explicit Translations(Language language);
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;
  // False when the program's own translation could not be loaded.
  bool Loaded() const { return loaded_; }

 private:
  std::unique_ptr<QTranslator> qt_;
  std::unique_ptr<QTranslator> own_;
  bool loaded_ = true;
};

// Where the program's translation into Japanese is compiled in.
inline constexpr const char* kJapaneseTranslation = ":/i18n/krtcfg_ja.qm";

// A string-table text in the window's language.
QString TranslatedText(messages::TextId id);
std::string TranslatedTextUtf8(messages::TextId id);
// A reason for a result code in the window's language ("" when unlisted).
std::string TranslatedReason(messages::Procedure procedure, int code, int deviceError = 0);
// First line, a line feed, then the reason, in the window's language.
std::string TranslatedFailureMessage(messages::TextId firstLine, const std::string& reason);

// A line of advice made in English by the layers below with "%1" in place of
// the port or device (link::SilentDeviceLine("%1"), link::PermissionAdvice),
// translated and then filled with `argument`.
std::string TranslatedAdvice(const std::string& englishPattern, const std::string& argument);
// Those patterns as the translation lists them (a test holds them to link/).
std::vector<const char*> TranslatableAdvice();

// What was found in a refused configuration file (ConfigDB::WhyRefused: an
// English pattern with %1, %2, ... and its arguments) in the window's language.
std::string TranslatedRefusal(const char* englishPattern, const std::vector<std::string>& arguments);
// Those patterns as the translation lists them (a test holds them to store/).
std::vector<const char*> TranslatableRefusals();

// The string table's English texts as the translation lists them; each must
// equal messages::Text of its id (a test holds them together).
struct TranslatableText {
  messages::TextId id;
  const char* source;
};
std::vector<TranslatableText> TranslatableTexts();

}  // namespace krt::app
