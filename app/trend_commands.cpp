// The short trend in the window: a short-trend CSV opened in the viewer, from
// "View trend…" or straight after an upload.

#include <optional>
#include <string>

#include "app/language.hpp"
#include "app/local_names.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app/trend_file.hpp"
#include "app/trend_viewer.hpp"
#include "trend/trend_csv_parser.hpp"

namespace krt::app {

TrendViewer* CRTCFGDlg::TrendWindow() const {
  return trend_viewer_;
}

void CRTCFGDlg::OnViewTrend() {
  StartInLastFolder();
  const std::optional<std::string> last = LastTrendFile();
  const std::optional<std::string> path = ui_.OpenFile(kCsvFilter, last.value_or("*.csv"));
  if (!path) return;
  RememberFolder(*path);
  ShowTrendFile(*path);
}

void CRTCFGDlg::ShowTrendFile(const std::string& path) {
  TrendFile file = LoadTrendFile(path);
  if (file.result == TrendFileRead::kCannotRead) {
    ui_.ShowError({TranslatedFailureMessage(TextId::kFailedToRead, TranslatedTextUtf8(TextId::kFailedToOpenFile)),
                   path + ": " + file.error.toStdString(),
                   {}});
    return;
  }
  if (!file.table) {
    const QString why =
        file.result == TrendFileRead::kTooLarge ? tr("too large") : QString::fromStdString(file.problem.Text());
    ui_.ShowError({TranslatedFailureMessage(TextId::kFailedToRead, TranslatedTextUtf8(TextId::kIllegalData)),
                   tr("%1 is not a short-trend CSV file: %2").arg(FromLocal(path), why).toStdString(),
                   {}});
    return;
  }
  // One viewer, beside the main window; a later file replaces the one shown.
  if (trend_viewer_ == nullptr) trend_viewer_ = new TrendViewer(ui_, this);
  trend_viewer_->ShowTable(std::move(*file.table), path);
  trend_viewer_->show();
  trend_viewer_->raise();
  trend_viewer_->activateWindow();
}

}  // namespace krt::app
