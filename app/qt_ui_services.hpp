#pragma once
// Message boxes and file dialogs of Qt for the window.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/ui_services.hpp"

namespace krt::app {

class QtUiServices : public UiServices {
 public:
  QtUiServices() = default;
  // Dialogs are centred on and modal to this window.
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowError(const MessageText& message) override;
  void ShowInformation(const MessageText& message) override;
  bool AskYesNo(const MessageText& message, QuestionKind kind) override;
  std::optional<std::string> OpenFile(const std::string& filter, const std::string& initialName) override;
  std::optional<std::string> SaveFile(const std::string& filter, const std::string& initialName) override;
  bool FileExists(const std::string& path) override;
  std::optional<TypedPath> SaveFileOfType(const std::string& filter, int type, const std::string& initialName) override;
  void SetStartFolder(const std::string& folder) override { start_folder_ = folder; }
  bool ShowInformationOffering(const MessageText& message, const std::string& button) override;
  std::optional<std::size_t> AskChoice(const MessageText& message, const std::vector<std::string>& choices) override;

 private:
  QPointer<QWidget> parent_;
  std::string start_folder_;
};

// "Description|pattern||" in Qt's "Description (pattern)" form, one per line.
QString QtNameFilters(const std::string& filter);

}  // namespace krt::app
