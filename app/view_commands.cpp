// The "View" group's commands: the loaded configuration as a table, and its
// comparison with a file or with the device.

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "app/compare_window.hpp"
#include "app/language.hpp"
#include "app/local_names.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app/view_window.hpp"
#include "store/image_compare.hpp"

namespace krt::app {
namespace {

// The choices of the compare question, in the order asked.
constexpr std::size_t kCompareWithFile = 0;
constexpr std::size_t kCompareWithDevice = 1;

}  // namespace

ViewWindow* CRTCFGDlg::SettingsView() const {
  return view_window_;
}
CompareWindow* CRTCFGDlg::ComparisonView() const {
  return compare_window_;
}

void CRTCFGDlg::OnViewSettings() {
  if (db_->GetState() == NoData) return;
  if (view_window_ == nullptr) view_window_ = new ViewWindow(this);
  view_window_->ShowConfiguration(ListingRows(*db_), source_->text(), source_->toolTip());
  view_window_->show();
  view_window_->raise();
  view_window_->activateWindow();
}

void CRTCFGDlg::OnCompare() {
  if (db_->GetState() == NoData) return;
  const std::optional<std::size_t> choice =
      ui_.AskChoice({tr("Compare the loaded configuration with:").toStdString(), {}, {}},
                    {tr("A CFG file…").toStdString(), tr("The device").toStdString()});
  if (!choice) return;

  ConfigDB other;
  ConfigReader otherReader(other, *com_);
  CompareSources sources{source_->text(), source_->toolTip(), {}, {}};
  if (*choice == kCompareWithFile) {
    StartInLastFolder();
    const std::optional<std::string> path =
        ui_.OpenFile(TranslatedTextUtf8(TextId::kParameterFilter), kCfgOpenInitialName);
    if (!path) return;
    RememberFolder(*path);
    const int result = otherReader.ReadCfgFile(*path);
    if (result < 0) {
      ShowReadFailure(result, otherReader);
      return;
    }
    sources.other = FromLocal(FileNamePart(*path));
    sources.other_tip = FromLocal(*path);
  } else if (*choice == kCompareWithDevice) {
    // The device's configuration is uploaded as "Upload from device" does,
    // into a database of its own: the loaded one stays as it is.
    const int result = RunOnDevice(upload_, [&otherReader] { return otherReader.Upload(); });
    if (ShowIfCancelled(TextId::kFailedToRead, result)) return;
    if (result < 0) {
      ShowFailure(TextId::kFailedToRead, ConfigErrorText(result),
                  messages::IsPortFailure(Procedure::kConfigRead, result),
                  messages::IsCommFailure(Procedure::kConfigRead, result));
      return;
    }
    sources.other = tr("Device on COM%1").arg(com_->port_number);
  } else {
    return;
  }
  ShowComparison(Compare(*db_, other), sources);
}

void CRTCFGDlg::ShowComparison(Comparison comparison, const CompareSources& sources) {
  // One comparison at a time, in the place the last one was left.
  std::optional<QRect> place;
  if (compare_window_ != nullptr) {
    place = compare_window_->geometry();
    compare_window_->close();
  }
  compare_window_ = new CompareWindow(std::move(comparison), sources, this);
  if (place) compare_window_->setGeometry(*place);
  compare_window_->show();
  compare_window_->raise();
  compare_window_->activateWindow();
}

void CRTCFGDlg::UpdateViewWindows() {
  if (view_window_ == nullptr && compare_window_ == nullptr) return;
  if (db_->GetState() == NoData) {
    if (view_window_ != nullptr) view_window_->close();
    if (compare_window_ != nullptr) compare_window_->close();
    return;
  }
  if (view_window_ != nullptr) view_window_->ShowConfiguration(ListingRows(*db_), source_->text(), source_->toolTip());
  if (compare_window_ != nullptr) {
    Bytes image;
    db_->CopyImage(image);
    if (image != compare_window_->Result().loaded_image) compare_window_->MarkOutdated();
  }
}

}  // namespace krt::app
