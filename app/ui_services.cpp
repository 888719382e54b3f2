/*
 * Splits "Description|pattern|...||" filter strings and '/'-separated paths, and runs the
 * save-name loop shared by the plain and the typed save dialogs. Both choosers go through
 * ChooseSave, which forces the extension and asks before replacing.
 */
#include "app/ui_services.hpp"

#include "app/language.hpp"
#include "app/window_texts.hpp"

namespace krt::app {

// Example: "PNG picture|*.png|SVG picture|*.svg||" gives two entries. A leftover odd part is
// dropped, an empty string gives none, and any empty part stops the parsing early.
std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start < filter.size()) {
    const std::string::size_type bar = filter.find('|', start);
    const std::string::size_type end = bar == std::string::npos ? filter.size() : bar;
    // An empty part is the doubled bar that ends the list.
    if (end == start) break;
    parts.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FileFilter> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

// Only '/' separates folders here.
std::string FileNamePart(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Examples: "run.csv" becomes "run.png", and "/a.b/run" becomes "/a.b/run.png" because that dot
// lies before the name. A name such as ".x" loses everything and becomes ".png".
std::string WithExtension(const std::string& path, const std::string& extension) {
  const std::string::size_type slash = path.rfind('/');
  const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = path.rfind('.');
  std::string out = path;
  if (dot != std::string::npos && dot >= nameStart) out.erase(dot);
  return out + extension;
}

namespace {

// `type` null: the plain save dialog.
std::optional<std::string> ChooseSave(UiServices& ui, const std::string& filter, int* type,
                                      const std::string& extension, std::string name, bool* replaceAgreed) {
  // This is set to false first, so a cancel or a fresh name reports no agreement.
  if (replaceAgreed != nullptr) *replaceAgreed = false;
  for (;;) {
    std::optional<std::string> chosen;
    if (type == nullptr) {
      chosen = ui.SaveFile(filter, name);
    } else if (std::optional<UiServices::TypedPath> typed = ui.SaveFileOfType(filter, *type, name)) {
      chosen = std::move(typed->path);
      *type = typed->type;
    }
    if (!chosen) return std::nullopt;
    // The extension is forced even over one the user typed, and the file-exists check uses the
    // name that will actually be written.
    name = WithExtension(*chosen, extension);
    if (!ui.FileExists(name)) return name;
    // Replacing cannot be undone: No is the default, and the file is named.
    if (ui.AskYesNo({TranslatedTextUtf8(TextId::kOverwrite), name, {}}, QuestionKind::kDefaultNo)) {
      if (replaceAgreed != nullptr) *replaceAgreed = true;
      return name;
    }
  }
}

}  // namespace

std::optional<std::string> ChooseSavePath(UiServices& ui, const std::string& filter, const std::string& extension,
                                          std::string name, bool* replaceAgreed) {
  return ChooseSave(ui, filter, nullptr, extension, std::move(name), replaceAgreed);
}

std::optional<std::string> ChooseSavePathOfType(UiServices& ui, const std::string& filter, int& type,
                                                const std::string& extension, std::string name, bool* replaceAgreed) {
  return ChooseSave(ui, filter, &type, extension, std::move(name), replaceAgreed);
}

}  // namespace krt::app
