// The short-trend picture's figures, which need Qt and so run apart from
// bench_report: CPU time of drawing eight channels of 400 samples into a
// 1600x900 image, the same with stamps years apart, and the wall time from
// "View trend…" to the viewer's first paint. Prints "render_cpu_ms N",
// "render_far_cpu_ms N" and "viewer_shown_ms N", one a line; run with
// QT_QPA_PLATFORM=offscreen.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/rtcfg_dlg.hpp"
#include "app/trend_plot.hpp"
#include "app/trend_viewer.hpp"
#include "base/atomic_file.hpp"
#include "base/settings.hpp"
#include "bench/cpu_time.hpp"
#include "link/posix_port.hpp"
#include "sim/synthetic_trend.hpp"
#include "trend/trend_csv_converter.hpp"
#include "trend/trend_csv_parser.hpp"
#include "trend/trend_record.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kCpuSampleSeconds = 0.5;
constexpr int kViewerRuns = 10;

// A full ring of 400 samples with all eight channels in use.
std::string FullTrendCsv() {
  constexpr int kModelIndex = 9;  // RT610X
  krt::Bytes record = krt::sim::SyntheticTrendRecord(kModelIndex, 7);
  krt::SetBeU16(record, krt::trend::layout::kSampleCount, 400);
  krt::SetBeU16(record, krt::trend::layout::kLatestIndex, 57);
  for (int loop = 0; loop < krt::trend::layout::kLoops; ++loop)
    for (int c = 0; c < krt::trend::layout::kChannelsPerLoop; ++c)
      krt::SetBeU16(record, krt::trend::layout::kLoopSamples[loop] + krt::trend::layout::SourceOffset(c),
                    static_cast<std::uint16_t>(1 + (c % 2) + 4 * (c / 2)));
  std::string text;
  data::TrendCsvConverter().Convert(record, text, kModelIndex);
  return krt::ToCrLf(text);
}

// The script the viewer's command meets: the file's name for the open dialog.
class AnswerWithFile : public krt::app::UiServices {
 public:
  explicit AnswerWithFile(std::string path) : path_(std::move(path)) {}
  void ShowError(const krt::app::MessageText& m) override { std::fprintf(stderr, "error: %s\n", m.text.c_str()); }
  void ShowInformation(const krt::app::MessageText&) override {}
  bool AskYesNo(const krt::app::MessageText&, krt::app::QuestionKind) override { return false; }
  std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return path_; }
  std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  bool FileExists(const std::string&) override { return false; }

 private:
  std::string path_;
};

// Notes the first paint of the viewer's plot.
class FirstPaint : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string csv = FullTrendCsv();
  krt::trend::TrendParse parse = krt::trend::ParseTrendCsv(csv);
  if (!parse.table || parse.table->samples.size() != 400) {
    std::fprintf(stderr, "trend_view_probe: the synthetic CSV was refused: %s\n", parse.problem.Text().c_str());
    return 1;
  }
  const krt::app::TrendPlot plot(std::move(*parse.table));
  const QSize size(krt::app::kPictureWidth, krt::app::kPictureHeight);
  QImage image(size, QImage::Format_RGB32);
  const double renderSeconds = krt::bench::AverageCpuSeconds(
      [&] { image = krt::app::RenderTrendImage(plot, size, krt::app::TrendView{}); }, kCpuSampleSeconds, 3);
  std::printf("render_cpu_ms %.3f\n", renderSeconds * 1000);

  // The same samples with stamps 164 years apart from 0 to the year 65436: the
  // time axis still draws only the labels that fit.
  krt::trend::TrendTable far = plot.Table();
  for (std::size_t k = 0; k < far.samples.size(); ++k)
    far.samples[k].time = {static_cast<unsigned>(164 * k), 1, 1, 0, 0, 0};
  const krt::app::TrendPlot farPlot(std::move(far));
  const double farSeconds = krt::bench::AverageCpuSeconds(
      [&] { image = krt::app::RenderTrendImage(farPlot, size, krt::app::TrendView{}); }, kCpuSampleSeconds, 3);
  std::printf("render_far_cpu_ms %.3f\n", farSeconds * 1000);

  const fs::path folder =
      fs::temp_directory_path() / ("krtcfg-probe-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(folder);
  const std::string path = (folder / "trend.csv").string();
  {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(csv.data(), static_cast<qint64>(csv.size())) < 0) return 1;
  }
  krt::SettingsStore settings((folder / "KRTCFG.conf").string());
  AnswerWithFile ui(path);
  krt::app::CRTCFGDlg window(ui, settings, std::make_unique<krt::link::PosixPort>());
  window.show();
  std::vector<double> shown;
  for (int run = 0; run < kViewerRuns; ++run) {
    FirstPaint first;
    QElapsedTimer timer;
    timer.start();
    window.OnViewTrend();
    krt::app::TrendViewer* viewer = window.TrendWindow();
    if (viewer == nullptr) return 1;
    viewer->Plot()->installEventFilter(&first);
    while (!first.painted) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    shown.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    viewer->removeEventFilter(&first);
    viewer->close();  // deleted on close: the next run makes a new one
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::sort(shown.begin(), shown.end());
  std::printf("viewer_shown_ms %.1f\n", shown[shown.size() / 2]);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
