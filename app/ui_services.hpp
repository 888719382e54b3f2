#pragma once
// What the window needs from the desktop besides its own controls: message
// boxes, the open and save dialogs and the file-exists test. Qt implements
// it for the program; tests script it.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krt::app {

// What a message box says. `text` is the window's own message; the cause, the
// file or the port go under it in `informative`, and a long list (rows that
// differ, for example) behind the box's details button in `detailed`.
struct MessageText {
  std::string text;
  std::string informative;
  std::string detailed;
};

// How a Yes/No question is put: an ordinary question defaults to Yes; one
// whose Yes cannot be undone defaults to No, and a warning also shows the
// warning icon.
enum class QuestionKind { kPlain, kDefaultNo, kWarning };

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Message boxes; their caption is the program's name.
  virtual void ShowError(const MessageText& message) = 0;
  virtual void ShowInformation(const MessageText& message) = 0;
  // true for Yes, false for No.
  virtual bool AskYesNo(const MessageText& message, QuestionKind kind) = 0;

  // Filters are written "Description|pattern|...||". Both give a full path,
  // or nothing when cancelled. The save dialog never asks about replacing.
  virtual std::optional<std::string> OpenFile(const std::string& filter, const std::string& initialName) = 0;
  virtual std::optional<std::string> SaveFile(const std::string& filter, const std::string& initialName) = 0;

  virtual bool FileExists(const std::string& path) = 0;

  // The save dialog with several file types (one per filter entry), showing
  // entry `type` first: the full path and the entry chosen, or nothing when
  // cancelled. By default the plain save dialog, keeping `type`.
  struct TypedPath {
    std::string path;
    int type = 0;
  };
  virtual std::optional<TypedPath> SaveFileOfType(const std::string& filter, int type, const std::string& initialName) {
    std::optional<std::string> path = SaveFile(filter, initialName);
    if (!path) return std::nullopt;
    return TypedPath{std::move(*path), type};
  }

  // The folder the next open or save dialog starts in (empty: its own
  // choice), unless its initial name carries a folder.
  virtual void SetStartFolder(const std::string& folder) { (void)folder; }

  // An information message with one more button beside OK: true when that
  // one was pressed. By default the plain message, as if OK was.
  virtual bool ShowInformationOffering(const MessageText& message, const std::string& button) {
    (void)button;
    ShowInformation(message);
    return false;
  }

  // A question answered by one of `choices`, each a button beside Cancel:
  // the index of the one chosen, or nothing when cancelled.
  virtual std::optional<std::size_t> AskChoice(const MessageText& message, const std::vector<std::string>& choices) {
    (void)message;
    (void)choices;
    return std::nullopt;
  }
};

// One entry of a "Description|pattern|...||" filter.
struct FileFilter {
  std::string description;
  std::string pattern;
};
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

// The part of a path after its last '/' (the whole path when it has none).
std::string FileNamePart(const std::string& path);
// Drops the file name's extension (from its last full stop on) and appends
// `extension`; a full stop in a folder name does not count.
std::string WithExtension(const std::string& path, const std::string& extension);

// Shows the save dialog until the user picks a name that does not exist yet
// or agrees to replace it; the chosen name always ends in `extension`.
// `replaceAgreed`, when given, says whether the user agreed to replace: a
// file that appears only after the check must not be replaced unasked.
std::optional<std::string> ChooseSavePath(UiServices& ui, const std::string& filter, const std::string& extension,
                                          std::string name, bool* replaceAgreed = nullptr);
// As above, offering the filter's file types; `type` is the one shown first
// and receives the one chosen.
std::optional<std::string> ChooseSavePathOfType(UiServices& ui, const std::string& filter, int& type,
                                                const std::string& extension, std::string name,
                                                bool* replaceAgreed = nullptr);

}  // namespace krt::app
