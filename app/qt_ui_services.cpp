/*
 * Implements the UiServices interface with Qt message boxes and file dialogs, each run modally on
 * the window given by SetParent. A file-local Show builds a plain-text box from a MessageText's
 * text, informative and detailed parts and returns the button pressed. ShowError, ShowInformation
 * and AskYesNo go through Show, while AskChoice and ShowInformationOffering build their own boxes
 * so they can add custom buttons. OpenFile, SaveFile and SaveFileOfType share RunFileDialog, which
 * turns the "Description|pattern||" filter into Qt name filters through QtNameFilters. The dialog
 * starts in the initial name's folder, or else in the folder set by SetStartFolder.
 */
#include "app/qt_ui_services.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "app/language.hpp"
#include "app/local_names.hpp"
#include "app/window_texts.hpp"

namespace krt::app {
namespace {

// The title is always the program name, and plain text keeps markup characters in device or file
// texts from being read as rich text; exec()'s result is the standard button the box was closed
// with.
QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const MessageText& message,
                                 QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
  QMessageBox box(icon, QString::fromLatin1(kProgramName), QString::fromStdString(message.text), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  if (!message.informative.empty()) box.setInformativeText(QString::fromStdString(message.informative));
  if (!message.detailed.empty()) box.setDetailedText(QString::fromStdString(message.detailed));
  // Without a given default the box keeps Qt's own choice.
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// `type`, when given, is the file type shown first and receives the one chosen.
std::optional<std::string> RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const std::string& filter,
                                         const std::string& initialName, const std::string& startFolder,
                                         int* type = nullptr) {
  QFileDialog dialog(parent, mode == QFileDialog::AcceptSave ? QCoreApplication::translate("krtcfg", "Save As")
                                                             : QCoreApplication::translate("krtcfg", "Open"));
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The window asks "Overwrite?" itself, after the extension is settled.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // SkipEmptyParts drops blank lines, such as the one an empty filter gives; a filter's position
  // in this list is the file type number that `type` carries in and out.
  const QStringList nameFilters = QtNameFilters(filter).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  dialog.setNameFilters(nameFilters);
  // An out-of-range type leaves the dialog's default filter selected.
  if (type != nullptr && *type >= 0 && *type < nameFilters.size()) dialog.selectNameFilter(nameFilters.at(*type));
  const std::filesystem::path initial(initialName);
  // A folder in initialName wins over startFolder: "/home/a/x.cfg" opens in /home/a and proposes
  // x.cfg, while a bare "x.cfg" opens in startFolder when one is set.
  if (initial.has_parent_path()) {
    dialog.setDirectory(FromLocal(initial.parent_path().string()));
  } else if (!startFolder.empty()) {
    dialog.setDirectory(FromLocal(startFolder));
  }
  dialog.selectFile(FromLocal(initial.filename().string()));
  // Cancelling returns nullopt and leaves *type unchanged.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // indexOf gives -1 when the selected filter text is not in the list; max turns that into type 0.
  if (type != nullptr) *type = std::max(0, static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter())));
  return ToLocal(files.front());
}

}  // namespace

// Qt separates patterns with spaces, not semicolons. For example "CFG files" with "*.cfg;*.CFG"
// becomes "CFG files (*.cfg *.CFG)". A description that already ends in "(*.cfg *.CFG)" is kept as
// it is, so the patterns are not shown twice.
QString QtNameFilters(const std::string& filter) {
  QStringList lines;
  for (const FileFilter& entry : ParseFileFilter(filter)) {
    QString pattern = QString::fromStdString(entry.pattern);
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString description = QString::fromStdString(entry.description);
    // Qt reads the patterns from the last parentheses of the text.
    if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))) {
      lines << description;
    } else {
      lines << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
  }
  return lines.join(QLatin1Char('\n'));
}

void QtUiServices::ShowError(const MessageText& message) {
  Show(parent_, QMessageBox::Critical, message, QMessageBox::Ok);
}

void QtUiServices::ShowInformation(const MessageText& message) {
  Show(parent_, QMessageBox::Information, message, QMessageBox::Ok);
}

bool QtUiServices::AskYesNo(const MessageText& message, QuestionKind kind) {
  const QMessageBox::Icon icon = kind == QuestionKind::kWarning ? QMessageBox::Warning : QMessageBox::Question;
  // Only kPlain defaults to Yes; any other kind defaults to No, so pressing Enter answers no.
  const QMessageBox::StandardButton defaultButton = kind == QuestionKind::kPlain ? QMessageBox::Yes : QMessageBox::No;
  // Any result but Yes, closing the box included, counts as no.
  return Show(parent_, icon, message, QMessageBox::Yes | QMessageBox::No, defaultButton) == QMessageBox::Yes;
}

// Returns the index of the clicked choice; Cancel, closing the box or an empty choice list give
// nullopt, and the first choice is the default.
std::optional<std::size_t> QtUiServices::AskChoice(const MessageText& message,
                                                   const std::vector<std::string>& choices) {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramName), QString::fromStdString(message.text),
                  QMessageBox::Cancel, parent_);
  box.setTextFormat(Qt::PlainText);
  if (!message.informative.empty()) box.setInformativeText(QString::fromStdString(message.informative));
  std::vector<QPushButton*> buttons;
  buttons.reserve(choices.size());
  for (const std::string& choice : choices)
    buttons.push_back(box.addButton(QString::fromStdString(choice), QMessageBox::AcceptRole));
  if (!buttons.empty()) box.setDefaultButton(buttons.front());
  box.exec();
  for (std::size_t k = 0; k < buttons.size(); ++k) {
    // The clicked button is matched by pointer, because exec() returns no usable index for buttons
    // added with addButton.
    if (box.clickedButton() == buttons[k]) return k;
  }
  return std::nullopt;
}

// True only when the extra button was clicked; Ok is the default, so Enter just dismisses the box.
bool QtUiServices::ShowInformationOffering(const MessageText& message, const std::string& button) {
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(kProgramName), QString::fromStdString(message.text),
                  QMessageBox::Ok, parent_);
  box.setTextFormat(Qt::PlainText);
  if (!message.informative.empty()) box.setInformativeText(QString::fromStdString(message.informative));
  QPushButton* offered = box.addButton(QString::fromStdString(button), QMessageBox::AcceptRole);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  return box.clickedButton() == offered;
}

std::optional<std::string> QtUiServices::OpenFile(const std::string& filter, const std::string& initialName) {
  return RunFileDialog(parent_, QFileDialog::AcceptOpen, filter, initialName, start_folder_);
}

std::optional<std::string> QtUiServices::SaveFile(const std::string& filter, const std::string& initialName) {
  return RunFileDialog(parent_, QFileDialog::AcceptSave, filter, initialName, start_folder_);
}

// `type` is a by-value copy: the dialog writes the chosen file type into it, and that choice comes
// back inside the TypedPath.
std::optional<UiServices::TypedPath> QtUiServices::SaveFileOfType(const std::string& filter, int type,
                                                                  const std::string& initialName) {
  std::optional<std::string> path =
      RunFileDialog(parent_, QFileDialog::AcceptSave, filter, initialName, start_folder_, &type);
  if (!path) return std::nullopt;
  return TypedPath{std::move(*path), type};
}

// The error_code overload reports false for a path that cannot be checked instead of throwing.
bool QtUiServices::FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace krt::app
