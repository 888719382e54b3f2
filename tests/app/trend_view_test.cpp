// The short-trend picture and viewer: each channel on its own range, the
// picture made by the program without a display, the viewer's legend,
// values under the pointer and zoom, and the window's two ways to it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_simulator.hpp"
#include "app/language.hpp"
#include "app/qt_ui_services.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app/trend_plot.hpp"
#include "app/trend_viewer.hpp"
#include "app_test_support.hpp"
#include "link/posix_port.hpp"
#include "support/child_process.hpp"
#include "support/fd.hpp"
#include "support/sjis.hpp"

namespace krt::test {
namespace {

using app::CRTCFGDlg;
using app::TrendPlot;
using app::TrendView;
using Strings = std::vector<std::string>;

const std::string kWindow = KRTCFG_BINARY_DIR "/app/krtcfg";

// A short-trend CSV as the program writes it: an RT610X record of four
// samples 10 s apart, LP1 CH1 PV1 in ℃ with one decimal, LP1 CH2 SP1 from
// -500 to 500, LP2 CH4 FN4 with a Shift-JIS tag; the rest unused.
std::string TrendCsv() {
  const std::string degrees = Sjis(u8"℃");
  const std::string tag = Sjis(u8"流量表示");  // 表 ends in the byte 0x5C
  std::string text =
      "RT610X Short trend data\r\n\r\n"
      "Storing interval,10 sec\r\n"
      "Storing periold,2026/05/01,10:00:00,-,2026/05/01,10:00:30\r\n"
      "Number of samples,4\r\n"
      "Storing status,Storing\r\n\r\n"
      "Trend channel,Data type,Tag No.,Unit,Lower range,Upper range,Decimal point\r\n"
      "LP1 CH1,PV1,," +
      degrees +
      ",0,1000,1\r\n"
      "LP1 CH2,SP1,,,-500,500,0\r\n"
      "LP1 CH3,None,,,0,0,0\r\nLP1 CH4,None,,,0,0,0\r\nLP2 CH1,None,,,0,0,0\r\n"
      "LP2 CH2,None,,,0,0,0\r\nLP2 CH3,None,,,0,0,0\r\n"
      "LP2 CH4,FN4," +
      tag +
      ",m3/h,0,200,2\r\n\r\n"
      "Date,Time,LP1 CH1,LP1 CH2,LP1 CH3,LP1 CH4,LP2 CH1,LP2 CH2,LP2 CH3,LP2 CH4\r\n"
      ",,PV1,SP1,None,None,None,None,None,FN4\r\n"
      ",,,,,,,,," +
      tag +
      "\r\n"
      ",," +
      degrees +
      ",,,,,,,m3/h\r\n"
      "2026/5/1,10:00:00,0.0,-500,0,0,0,0,0,0.00\r\n"
      "2026/5/1,10:00:10,25.0,-250,0,0,0,0,0,0.50\r\n"
      "2026/5/1,10:00:20,55.5,250,0,0,0,0,0,1.25\r\n"
      "2026/5/1,10:00:30,100.0,500,0,0,0,0,0,2.00\r\n";
  return text;
}

std::string WriteTrendCsv(const TempDir& dir, const std::string& name = "trend.csv") {
  const std::string path = dir.File(name);
  WriteWholeFile(path, TrendCsv());
  return path;
}

trend::TrendTable ParsedTrend() {
  trend::TrendParse parse = trend::ParseTrendCsv(TrendCsv());
  EXPECT_TRUE(parse.table.has_value()) << parse.problem.Text();
  return parse.table.value_or(trend::TrendTable{});
}

// The pixel rows of column `x` inside the plot that hold the channel's colour.
std::vector<int> RowsOfColour(const QImage& image, int x, const QRect& plot, QColor colour) {
  std::vector<int> rows;
  for (int y = plot.top() - 2; y <= plot.bottom() + 2; ++y)
    if (image.pixelColor(x, y) == colour) rows.push_back(y);
  return rows;
}

// A value at the lower range lies on the 0 % line, one at the upper range on
// the 100 % line and one half way on the 50 % line, whatever the range,
// its sign and its decimal point.
TEST(TrendPlot, EachChannelOnItsOwnRange) {
  struct Case {
    int lower, upper, decimal_point;
    double value;
    double percent;
  };
  const Case cases[] = {
      {0, 1000, 0, 0, 0},        {0, 1000, 0, 1000, 100},     {-500, 500, 1, -50.0, 0},
      {-500, 500, 1, 50.0, 100}, {-500, 500, 1, 0.0, 50},     {100, 200, 2, 1.00, 0},
      {100, 200, 2, 2.00, 100},  {-2000, -1000, 3, -1.5, 50}, {0, 10000, 3, 10.0, 100},
  };
  const QSize size(800, 450);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper << "/" << c.decimal_point << " at " << c.value);
    trend::TrendTable table = ParsedTrend();
    for (trend::CsvChannel& ch : table.channels) ch.data_type = "None";
    trend::CsvChannel& ch = table.channels[2];
    ch.data_type = "MV1";
    ch.lower = c.lower;
    ch.upper = c.upper;
    ch.decimal_point = c.decimal_point;
    ch.decimals = c.decimal_point;
    for (trend::CsvSample& s : table.samples) s.values[2] = c.value;
    const TrendPlot plot(std::move(table));
    const QImage image = app::RenderTrendImage(plot, size, TrendView{});
    const app::TrendLayout layout = plot.Layout(size, TrendView{});
    const int expected = static_cast<int>(std::lround(layout.YOfPercent(c.percent)));
    if (c.percent == 0) {
      EXPECT_EQ(expected, layout.plot.bottom());
    }
    if (c.percent == 100) {
      EXPECT_EQ(expected, layout.plot.top());
    }
    // The line is two pixels thick around its row, in the middle of the plot.
    const std::vector<int> rows =
        RowsOfColour(image, layout.plot.center().x(), layout.plot, TrendPlot::ChannelColour(2));
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), expected - 1);
    EXPECT_LE(rows.back(), expected + 1);
  }
}

TEST(TrendPlot, TitleLegendAndShiftJisTexts) {
  const TrendPlot plot(ParsedTrend());
  EXPECT_EQ(plot.TitleText().toStdString(), "RT610X Short trend data");
  EXPECT_EQ(plot.InfoText().toStdString(),
            "Storing interval 10 sec, 2026/05/01 10:00:00 – 2026/05/01 10:00:30, samples: 4");
  EXPECT_EQ(plot.LegendText(0).toStdString(), reinterpret_cast<const char*>(u8"LP1 CH1  PV1  0.0 … 100.0 ℃"));
  EXPECT_EQ(plot.LegendText(7).toStdString(),
            reinterpret_cast<const char*>(u8"LP2 CH4  FN4  流量表示  0.00 … 2.00 m3/h"));
  const app::TrendLayout layout = plot.Layout(QSize(1600, 900), TrendView{});
  // Unused channels have no legend entry.
  for (std::size_t c = 2; c < 7; ++c) EXPECT_TRUE(layout.legend_entries[c].isEmpty()) << c;
  EXPECT_FALSE(layout.legend_entries[7].isEmpty());
}

// An empty memory, one sample, and time stamps that run backwards (the axis
// then counts samples) still make a picture.
TEST(TrendPlot, EmptyOneSampleAndBackwardsRecords) {
  trend::TrendTable empty = ParsedTrend();
  empty.samples.clear();
  trend::TrendTable one = ParsedTrend();
  one.samples.resize(1);
  trend::TrendTable backwards = ParsedTrend();
  std::swap(backwards.samples[0].time, backwards.samples[3].time);
  for (trend::TrendTable* table : {&empty, &one, &backwards}) {
    const TrendPlot plot(*table);
    EXPECT_EQ(plot.ByTime(), table != &backwards);
    EXPECT_GE(plot.Span(), 1.0);
    const QImage image = app::RenderTrendImage(plot, QSize(640, 360), TrendView{});
    EXPECT_EQ(image.size(), QSize(640, 360));
    EXPECT_EQ(plot.NearestSample(0).has_value(), table != &empty);
  }
}

// Whatever stamps the parser lets through (years apart, 0/0/0, running
// backwards), the time axis has no more labelled ticks than fit side by
// side; steps beyond a week are whole days or years.
TEST(TrendPlot, TimeAxisTicksFitWhateverTheStamps) {
  using Times = std::vector<trend::CsvTime>;
  Times centuries;
  for (unsigned year = 164; year <= 65436; year += 164) centuries.push_back({year, 1, 1, 0, 0, 0});
  Times backwards;
  for (unsigned k = 0; k < static_cast<unsigned>(trend::layout::kRingSize); ++k)
    backwards.push_back({2026, 5, 1, 10, 0, 500 - k});
  const struct {
    const char* what;
    Times times;
  } cases[] = {
      {"a day", {{2026, 5, 1, 0, 0, 0}, {2026, 5, 2, 0, 0, 0}}},
      {"three years apart", {{2012, 3, 7, 14, 38, 26}, {2015, 3, 7, 14, 38, 26}}},
      {"a first stamp of 0/0/0", {{0, 0, 0, 0, 0, 0}, {2026, 5, 1, 10, 0, 10}, {2026, 5, 1, 10, 0, 20}}},
      {"164 years apart up to 65436", centuries},
      {"running backwards", backwards},
  };
  constexpr double kDay = 86400;
  constexpr double kWeek = 7 * kDay;
  for (const auto& c : cases) {
    trend::TrendTable table = ParsedTrend();
    table.samples.resize(c.times.size(), table.samples.back());
    for (std::size_t k = 0; k < c.times.size(); ++k) table.samples[k].time = c.times[k];
    const TrendPlot plot(table);
    for (const QSize size : {QSize(1600, 900), QSize(640, 360)}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width()));
      const app::TrendLayout layout = plot.Layout(size, TrendView{});
      const std::vector<double> ticks = plot.AxisTicks(size, TrendView{});
      // An eight-character clock label is at least four font sizes wide.
      const double label = 4.0 * layout.font_pixels;
      ASSERT_GE(ticks.size(), 2u);
      ASSERT_LE(ticks.size(), static_cast<std::size_t>(layout.plot.width() / label) + 1);
      const double step = ticks[1] - ticks[0];
      EXPECT_GE(layout.XOf(ticks[1]) - layout.XOf(ticks[0]), label);
      if (plot.ByTime() && step > kWeek) {
        EXPECT_EQ(std::fmod(step, kDay), 0.0) << step;
      }
      EXPECT_EQ(app::RenderTrendImage(plot, size, TrendView{}).size(), size);
    }
  }
}

TEST(TrendPlot, PngAndSvgFromTheSamePainter) {
  const TrendPlot plot(ParsedTrend());
  const QByteArray png = app::TrendPictureBytes(plot, QSize(640, 360), TrendView{}, app::PictureFormat::kPng);
  const QImage image = QImage::fromData(png, "PNG");
  EXPECT_EQ(image.size(), QSize(640, 360));
  const QByteArray svg = app::TrendPictureBytes(plot, QSize(640, 360), TrendView{}, app::PictureFormat::kSvg);
  EXPECT_TRUE(svg.contains("<svg"));
  EXPECT_TRUE(svg.contains("RT610X Short trend data"));
}

// A pipe fed from a thread with `bytes`, for as long as anyone reads; a
// reader opens it again by Path(). Its size is unknown to the reader.
class FedPipe {
 public:
  explicit FedPipe(std::string bytes) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return;
    }
    read_ = fds[0];
    writer_ = std::thread([fd = fds[1], bytes = std::move(bytes)] {
      // A reader that stops early makes the write fail, not the test end.
      sigset_t broken;
      sigemptyset(&broken);
      sigaddset(&broken, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &broken, nullptr);
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
      const timespec none{};
      (void)sigtimedwait(&broken, nullptr, &none);
    });
  }
  ~FedPipe() {
    // The last reader gone, a writer still blocked gets EPIPE.
    if (read_ >= 0) close(read_);
    if (writer_.joinable()) writer_.join();
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  int ReadEnd() const { return read_; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(read_); }

 private:
  int read_ = -1;
  std::thread writer_;
};

// --- krtcfg --plot-trend as a whole process, without any display ---

struct PlotRun {
  int code;
  std::string err;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Room for the program and a large read, not for a read without end.
constexpr long kCapKib = 4000000;

// `capKib` (when not 0) bounds its address space, so a read that does not
// stop ends in a failed allocation rather than filling the machine's memory
// (not under the address sanitizer, whose shadow needs far more).
PlotRun PlotWithoutDisplay(const TempDir& dir, std::vector<std::string> args, int input = -1, long capKib = 0) {
  args.insert(args.begin(), "--plot-trend");
  std::string program = kWindow;
  if (capKib != 0 && !kAddressSanitizer) {
    args.insert(args.begin(), {"-c", "ulimit -v " + std::to_string(capKib) + " && exec \"$0\" \"$@\"", kWindow});
    program = "/bin/sh";
  }
  ChildSpec spec(program, std::move(args),
                 ChildEnvironment({"XDG_CONFIG_HOME=" + dir.File("config")},
                                  {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}));
  if (input >= 0) spec.in = ChildStream::Descriptor(input);
  const ChildOutput out = RunChild(std::move(spec), dir.File("out"), dir.File("err"));
  return {out.code, out.err};
}

TEST(PlotTrendCommand, WritesPngAndSvgWithoutADisplay) {
  TempDir dir;
  const std::string csv = WriteTrendCsv(dir);
  const PlotRun png = PlotWithoutDisplay(dir, {csv, dir.File("trend.png")});
  EXPECT_EQ(png.code, 0) << png.err;
  // A script's log gets nothing from a picture drawn well, as from cron with no runtime folder.
  EXPECT_EQ(png.err, "");
  QImage image(QString::fromStdString(dir.File("trend.png")));
  EXPECT_EQ(image.size(), QSize(1600, 900));

  const PlotRun svg = PlotWithoutDisplay(dir, {csv, dir.File("trend.SVG"), "--size", "800x450"});
  EXPECT_EQ(svg.code, 0) << svg.err;
  const std::string text = ReadWholeFile(dir.File("trend.SVG"));
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("width=\"800"), std::string::npos);
}

TEST(PlotTrendCommand, FailuresExitWithTheirCodes) {
  TempDir dir;
  const std::string csv = WriteTrendCsv(dir);
  WriteWholeFile(dir.File("listing.csv"), "RT610X Parameter list\r\n\r\n");
  WriteWholeFile(dir.File("large.csv"), TrendCsv() + std::string(trend::kMaxTrendCsvBytes, ','));
  // A device's tag with a comma, written as it is.
  std::string comma = TrendCsv();
  const std::string tag = Sjis(u8"流量表示");
  for (std::size_t at = comma.find(tag); at != std::string::npos; at = comma.find(tag, at))
    comma.replace(at, tag.size(), "FIC,101");
  WriteWholeFile(dir.File("comma.csv"), comma);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {"no such input", {dir.File("none.csv"), dir.File("a.png")}, 66, "cannot read"},
      {"input is a folder", {dir.Path().string(), dir.File("a.png")}, 66, "cannot read"},
      {"not a short-trend CSV", {dir.File("listing.csv"), dir.File("a.png")}, 65, "line 1: expected"},
      {"far too large for a short-trend CSV", {dir.File("large.csv"), dir.File("a.png")}, 65, "too large"},
      {"a tag holding a comma",
       {dir.File("comma.csv"), dir.File("a.png")},
       65,
       "line 16: expected the channel line of LP2 CH4 with seven fields; its tag or unit holds a comma"},
      {"output folder missing", {csv, dir.File("no/a.png")}, 73, "cannot create"},
      {"output neither PNG nor SVG", {csv, dir.File("a.jpg")}, 64, ".png or .svg"},
      {"size not WxH", {csv, dir.File("a.png"), "--size", "big"}, 64, "--size"},
      {"output missing", {csv}, 64, "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlotRun run = PlotWithoutDisplay(dir, c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.png")));
}

// A pipe or device has no size to check beforehand: it is read only as far
// as the largest file accepted, and refused like a large file.
TEST(PlotTrendCommand, PipesAndDevicesAreReadNoFurtherThanTheLimit) {
  TempDir dir;
  const PlotRun zero = PlotWithoutDisplay(dir, {"/dev/zero", dir.File("z.png")}, -1, kCapKib);
  EXPECT_EQ(zero.code, 65);
  EXPECT_EQ(zero.err, "krtcfg: /dev/zero is not a short-trend CSV file of this program: too large\n");

  const FedPipe pipe(TrendCsv() + std::string(trend::kMaxTrendCsvBytes, ','));
  const PlotRun piped = PlotWithoutDisplay(dir, {"/dev/stdin", dir.File("p.png")}, pipe.ReadEnd());
  EXPECT_EQ(piped.code, 65);
  EXPECT_EQ(piped.err, "krtcfg: /dev/stdin is not a short-trend CSV file of this program: too large\n");

  // A record's CSV through a pipe is drawn as from a file.
  const FedPipe record(TrendCsv());
  const PlotRun drawn = PlotWithoutDisplay(dir, {"/dev/stdin", dir.File("r.png")}, record.ReadEnd());
  EXPECT_EQ(drawn.code, 0) << drawn.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("z.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("p.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("r.png")));
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::string PipeHead(int reader) {
  char head[8] = {};
  const ssize_t got = ::read(reader, head, sizeof head);
  return std::string(head, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// A picture too large for the memory at hand is a failed write that leaves
// an earlier picture as it was: 10000x10000 needs 400 MB, the program itself
// well under 100 MB of the 250 MB it may have.
TEST(PlotTrendCommand, APictureTooLargeForTheMemoryIsAFailedWrite) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs far more address space";
  TempDir dir;
  const std::string csv = WriteTrendCsv(dir);
  const std::string out = dir.File("big.png");
  WriteWholeFile(out, "an earlier picture");
  const PlotRun run = PlotWithoutDisplay(dir, {csv, out, "--size", "10000x10000"}, -1, 250000);
  EXPECT_EQ(run.code, 74);
  EXPECT_EQ(run.err, "krtcfg: cannot draw a 10000x10000 picture: not enough memory; " + out + " is left as it was\n");
  EXPECT_EQ(ReadWholeFile(out), "an earlier picture");
}

// The picture goes where every file of the tool goes: into a pipe or device
// node in place, never through a link another user planted.
TEST(PlotTrendCommand, PipesAndDevicesAreWrittenInPlace) {
  TempDir dir;
  const std::string csv = WriteTrendCsv(dir);
  const std::string fifo = dir.File("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  ::fcntl(reader.get(), F_SETPIPE_SZ, 1 << 20);  // room for the whole picture
  const PlotRun piped = PlotWithoutDisplay(dir, {csv, fifo});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(PipeHead(reader.get()), kPngSignature);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // A copy of /dev/full: the write fails with the system's reason, the node stays.
  const std::string full = dir.File("full.png");
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "device nodes need root";
  const PlotRun failed = PlotWithoutDisplay(dir, {csv, full});
  EXPECT_EQ(failed.code, 74);
  EXPECT_EQ(failed.err, "krtcfg: cannot write " + full + ": " + std::strerror(ENOSPC) + "\n");
  ASSERT_EQ(::lstat(full.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(PlotTrendCommand, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting a link as another user (nobody) needs root";
  TempDir dir;
  const std::string csv = WriteTrendCsv(dir);
  const std::string shared = MakeSharedFolder(dir.Path().string());
  ASSERT_FALSE(shared.empty());
  const std::string victim = dir.File("important.conf");
  WriteWholeFile(victim, "keep me\n");
  const std::string link = shared + "/report.png";
  ASSERT_TRUE(PlantLinkAsNobody(victim, link)) << "setpriv could not plant " << link;

  const PlotRun run = PlotWithoutDisplay(dir, {csv, link});
  EXPECT_EQ(run.code, 73);
  EXPECT_EQ(run.err.rfind("krtcfg: cannot create " + link + ": " + std::strerror(EACCES), 0), 0u) << run.err;
  EXPECT_EQ(ReadWholeFile(victim), "keep me\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// --- the viewer ---

app::TrendViewer& OpenViewer(WindowRig& rig, const std::string& path) {
  rig.ui.open_answers = {path};
  rig.Window().OnViewTrend();
  EXPECT_TRUE(rig.ui.messages.empty()) << rig.ui.Transcript().front();
  app::TrendViewer* viewer = rig.Window().TrendWindow();
  EXPECT_NE(viewer, nullptr);
  return *viewer;
}

TEST(TrendViewer, LegendEntriesSwitchChannelsOffAndOn) {
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  app::TrendPlotWidget& widget = *viewer.Plot();
  const QColor red = TrendPlot::ChannelColour(0);
  const auto drawn = [&] {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const app::TrendLayout layout = widget.Layout();
    for (int x = layout.plot.left() + 5; x < layout.plot.right() - 5; x += 7)
      if (!RowsOfColour(image, x, layout.plot, red).empty()) return true;
    return false;
  };
  ASSERT_TRUE(drawn());
  const QPoint entry = widget.Layout().legend_entries[0].center();
  QTest::mouseClick(&widget, Qt::LeftButton, {}, entry);
  EXPECT_FALSE(widget.View().shown[0]);
  EXPECT_TRUE(widget.View().shown[1]);
  EXPECT_FALSE(drawn());
  QTest::mouseClick(&widget, Qt::LeftButton, {}, entry);
  EXPECT_TRUE(widget.View().shown[0]);
  EXPECT_TRUE(drawn());
}

TEST(TrendViewer, PointerShowsTimeAndValuesInTheirUnits) {
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  app::TrendPlotWidget& widget = *viewer.Plot();
  const app::TrendLayout layout = widget.Layout();
  // Near the third sample, 20 s after the first.
  const QPoint at(static_cast<int>(layout.XOf(19)), layout.plot.center().y());
  QTest::mouseMove(&widget, at);
  ASSERT_EQ(widget.View().hover, std::optional<std::size_t>(2));
  const QStringList lines = viewer.Trend()->HoverLines(2, widget.View());
  Strings shown;
  for (const QString& l : lines) shown.push_back(l.toStdString());
  EXPECT_EQ(shown, (Strings{"2026/05/01 10:00:20", reinterpret_cast<const char*>(u8"LP1 CH1  PV1: 55.5 ℃"),
                            "LP1 CH2  SP1: 250", "LP2 CH4  FN4: 1.25 m3/h"}));
  // A channel switched off is left out.
  widget.ToggleChannel(1);
  EXPECT_EQ(viewer.Trend()->HoverLines(2, widget.View()).size(), 3);
}

TEST(TrendViewer, WheelAndDragZoomTheTimeAxisAndResetShowsAll) {
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  app::TrendPlotWidget& widget = *viewer.Plot();
  app::TrendLayout layout = widget.Layout();
  EXPECT_FALSE(viewer.ResetButton()->isEnabled());

  const QPointF middle(layout.XOf(15), layout.plot.center().y());
  QWheelEvent wheel(middle, widget.mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &wheel);
  EXPECT_NEAR(widget.View().from, 15 - 15 * 0.8, 1e-9);
  EXPECT_NEAR(widget.View().to, 15 + 15 * 0.8, 1e-9);
  EXPECT_TRUE(viewer.ResetButton()->isEnabled());

  // Escape shows the whole record again, as the button does.
  viewer.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  QTest::keyClick(&widget, Qt::Key_Escape);
  EXPECT_EQ(widget.View().to, widget.View().from);
  QApplication::sendEvent(&widget, &wheel);
  viewer.ResetButton()->click();
  EXPECT_EQ(widget.View().to, widget.View().from);
  layout = widget.Layout();
  const int y = layout.plot.center().y();
  QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(static_cast<int>(layout.XOf(10)), y));
  QTest::mouseMove(&widget, QPoint(static_cast<int>(layout.XOf(15)), y));
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(static_cast<int>(layout.XOf(20)), y));
  EXPECT_NEAR(widget.View().from, 10, 0.2);
  EXPECT_NEAR(widget.View().to, 20, 0.2);
}

TEST(TrendViewer, SavesPngOrSvgAndCopies) {
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  rig.ui.save_answers = {rig.dir.File("picture"), rig.dir.File("vector")};
  rig.ui.save_types = {0, 1};
  viewer.SavePicture();
  viewer.SavePicture();
  EXPECT_TRUE(rig.ui.messages.empty());
  ASSERT_EQ(rig.ui.save_dialogs.size(), 2u);
  EXPECT_EQ(rig.ui.save_dialogs[0].initial_name, "trend.png");
  EXPECT_EQ(QImage(QString::fromStdString(rig.dir.File("picture.png"))).size(), QSize(1600, 900));
  EXPECT_NE(ReadWholeFile(rig.dir.File("vector.svg")).find("<svg"), std::string::npos);

  viewer.CopyButton()->click();
  EXPECT_FALSE(QApplication::clipboard()->image().isNull());
}

TEST(TrendViewer, SavingOverAPipeWritesIntoIt) {
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  const std::string fifo = rig.dir.File("live.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  ::fcntl(reader.get(), F_SETPIPE_SZ, 1 << 20);
  rig.ui.save_answers = {fifo};
  rig.ui.question_answers = {true};
  viewer.SavePicture();
  EXPECT_EQ(rig.ui.Transcript(), (Strings{"question: Overwrite?"}));
  EXPECT_EQ(PipeHead(reader.get()), kPngSignature);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(TrendViewer, JapaneseTexts) {
  const app::Translations translations(app::Language::kJapanese);
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  const auto japanese = [](const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3040; });
  };
  for (const QPushButton* button : viewer.findChildren<QPushButton*>())
    EXPECT_TRUE(japanese(button->text())) << button->text().toStdString();
  EXPECT_TRUE(japanese(viewer.windowTitle())) << viewer.windowTitle().toStdString();
  EXPECT_TRUE(japanese(viewer.Trend()->InfoText())) << viewer.Trend()->InfoText().toStdString();
  EXPECT_EQ(rig.Window().Button(CRTCFGDlg::kIdViewTrend)->text().toStdString(),
            reinterpret_cast<const char*>(u8"トレンド表示…"));
}

// A screen reader finds the drawn chart by its name, and reads in its
// description the interval, the period and each channel with its tag, range
// and unit; a channel switched off in the legend is said to be.
TEST(TrendViewer, TheChartIsNamedAndDescribedForScreenReaders) {
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  app::TrendPlotWidget& widget = *viewer.Plot();
  // The chart as the viewer's accessible tree offers it.
  const auto chart = [&]() -> QAccessibleInterface* {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&viewer);
    if (window == nullptr) return nullptr;
    for (int k = 0; k < window->childCount(); ++k) {
      QAccessibleInterface* child = window->child(k);
      if (child != nullptr && child->object() == &widget) return child;
    }
    return nullptr;
  };
  ASSERT_NE(chart(), nullptr);
  EXPECT_EQ(chart()->text(QAccessible::Name).toStdString(), "Short-trend chart: RT610X Short trend data");
  const std::string period = "Storing interval 10 sec, 2026/05/01 10:00:00 \u2013 2026/05/01 10:00:30, samples: 4\n";
  const std::string pv = reinterpret_cast<const char*>(u8"LP1 CH1  PV1  0.0 \u2026 100.0 ℃");
  const std::string sp = reinterpret_cast<const char*>(u8"LP1 CH2  SP1  -500 \u2026 500");
  const std::string fn = reinterpret_cast<const char*>(u8"LP2 CH4  FN4  流量表示  0.00 \u2026 2.00 m3/h");
  EXPECT_EQ(chart()->text(QAccessible::Description).toStdString(), period + pv + "\n" + sp + "\n" + fn);

  QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.Layout().legend_entries[1].center());
  ASSERT_FALSE(widget.View().shown[1]);
  EXPECT_EQ(chart()->text(QAccessible::Description).toStdString(), period + pv + "\n" + sp + " (switched off)\n" + fn);
}

TEST(TrendViewer, TheChartsNameIsJapanese) {
  const app::Translations translations(app::Language::kJapanese);
  WindowRig rig;
  app::TrendViewer& viewer = OpenViewer(rig, WriteTrendCsv(rig.dir));
  QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(viewer.Plot());
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->text(QAccessible::Name).toStdString(),
            reinterpret_cast<const char*>(u8"ショートトレンドのグラフ: RT610X Short trend data"));
  const std::string description = chart->text(QAccessible::Description).toStdString();
  EXPECT_EQ(description.rfind(reinterpret_cast<const char*>(u8"記録周期 10 sec、"), 0), 0u) << description;
  viewer.Plot()->ToggleChannel(0);
  EXPECT_NE(chart->text(QAccessible::Description).toStdString().find(reinterpret_cast<const char*>(u8"℃ (非表示)")),
            std::string::npos);
}

// --- the window's commands ---

TEST(TrendCommands, ViewTrendProposesTheLastSavedAndWorksWithoutData) {
  WindowRig rig;
  EXPECT_TRUE(rig.Enabled(CRTCFGDlg::kIdViewTrend));
  EXPECT_EQ(rig.Window().Button(CRTCFGDlg::kIdViewTrend)->text().toStdString(), "View trend…");
  rig.ui.open_answers = {std::nullopt};
  rig.Window().OnViewTrend();
  ASSERT_EQ(rig.ui.open_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.open_dialogs[0].initial_name, "*.csv");
  EXPECT_EQ(rig.ui.open_dialogs[0].filter, "*.csv|*.csv||");
  EXPECT_EQ(rig.Window().TrendWindow(), nullptr);

  // An upload saved as a file is proposed next time, also in a later run.
  rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
  rig.ui.save_answers = {rig.dir.File("saved")};
  rig.Window().OnUploadTrend();
  EXPECT_EQ(rig.ui.buttons_offered, Strings{"Show trend"});
  EXPECT_EQ(rig.ui.Transcript(), Strings{"information: Writing completed"});
  EXPECT_EQ(rig.Window().TrendWindow(), nullptr);  // OK was pressed
  EXPECT_EQ(SettingsStore(rig.dir.File("KRTCFG.conf")).GetString("Window", "LastTrendCsv"), rig.dir.File("saved.csv"));
  rig.ui.open_answers = {std::nullopt};
  rig.Window().OnViewTrend();
  EXPECT_EQ(rig.ui.open_dialogs.back().initial_name, rig.dir.File("saved.csv"));
}

TEST(TrendCommands, AltNOpensTheViewerBesideTheWindow) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  rig.ui.open_answers = {WriteTrendCsv(rig.dir)};
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  EXPECT_NE(w.Button(CRTCFGDlg::kIdViewTrend)
                ->toolTip()
                .indexOf(QKeySequence(Qt::ALT | Qt::Key_N).toString(QKeySequence::NativeText)),
            -1);
  QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
  // The button's animated click lands from the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.TrendWindow() != nullptr && w.TrendWindow()->isVisible(); }));
  EXPECT_EQ(w.TrendWindow()->windowModality(), Qt::NonModal);
  EXPECT_TRUE(w.isVisible());
}

// The real message box: "Show trend" beside OK; Return presses OK.
TEST(TrendCommands, TheMessageOffersShowTrendBesideOk) {
  const struct {
    const char* press;
    bool shown;
  } cases[] = {{"Show trend", true}, {"OK", false}, {"Return", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    app::QtUiServices ui;
    Strings buttons;
    std::string text;
    OnNextModal press([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      text = box->text().toStdString();
      for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text().toStdString());
      if (std::string(c.press) == "Return") {
        QTest::keyClick(box, Qt::Key_Return);
        return;
      }
      for (QAbstractButton* button : box->buttons())
        if (button->text() == QString::fromUtf8(c.press)) button->click();
    });
    EXPECT_EQ(ui.ShowInformationOffering({"Writing completed", {}, {}}, "Show trend"), c.shown);
    EXPECT_EQ(text, "Writing completed");
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (Strings{"OK", "Show trend"}));
  }
}

TEST(TrendCommands, ShowTrendOpensTheFileJustWritten) {
  WindowRig rig;
  rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
  rig.ui.save_answers = {rig.dir.File("20120307_143826")};
  rig.ui.offer_answers = {true};
  rig.Window().OnUploadTrend();
  app::TrendViewer* viewer = rig.Window().TrendWindow();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->Trend()->Table().title, "KRT610 Short trend data");
  EXPECT_EQ(viewer->Trend()->Table().samples.size(), 1u);
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Short trend – 20120307_143826.csv");
  // Beside the main window, not in front of it for good.
  EXPECT_FALSE(viewer->isModal());
  EXPECT_TRUE(viewer->isWindow());
}

TEST(TrendCommands, FilesThatCannotBeShownSayWhy) {
  WindowRig rig;
  WriteWholeFile(rig.dir.File("listing.csv"), "RT610X Parameter list\r\n\r\n");
  // A file far larger than any record's CSV is refused unread.
  WriteWholeFile(rig.dir.File("large.csv"), TrendCsv() + std::string(trend::kMaxTrendCsvBytes, ','));
  const FedPipe pipe(TrendCsv() + std::string(trend::kMaxTrendCsvBytes, ','));
  const FedPipe record(TrendCsv());
  const struct {
    const char* what;
    std::string path;
    std::string message;
    std::string informative;
  } cases[] = {
      {"missing", rig.dir.File("none.csv"), "error: Failed to read\nFailed to open file",
       rig.dir.File("none.csv") + ": No such file or directory"},
      {"not a short trend", rig.dir.File("listing.csv"), "error: Failed to read\nIllegal data",
       rig.dir.File("listing.csv") +
           " is not a short-trend CSV file: line 1: expected a model's title or \"Storing interval,...\""},
      {"too large", rig.dir.File("large.csv"), "error: Failed to read\nIllegal data",
       rig.dir.File("large.csv") + " is not a short-trend CSV file: too large"},
      // Neither has a size to check beforehand.
      {"too much through a pipe", pipe.Path(), "error: Failed to read\nIllegal data",
       pipe.Path() + " is not a short-trend CSV file: too large"},
      {"a device without end", "/dev/zero", "error: Failed to read\nIllegal data",
       "/dev/zero is not a short-trend CSV file: too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rig.ui.messages.clear();
    rig.ui.open_answers = {c.path};
    rig.Window().OnViewTrend();
    EXPECT_EQ(rig.ui.Transcript(), Strings{c.message});
    ASSERT_EQ(rig.ui.messages.size(), 1u);
    EXPECT_EQ(rig.ui.messages[0].informative, c.informative);
    EXPECT_EQ(rig.Window().TrendWindow(), nullptr);
  }
  // A record's CSV through a pipe is shown as from a file.
  rig.ui.messages.clear();
  rig.ui.open_answers = {record.Path()};
  rig.Window().OnViewTrend();
  EXPECT_TRUE(rig.ui.messages.empty());
  ASSERT_NE(rig.Window().TrendWindow(), nullptr);
  EXPECT_EQ(rig.Window().TrendWindow()->Trend()->Table().samples.size(), 4u);
}

// The real simulator over a pseudo-terminal: its record uploaded, saved and
// shown with "Show trend"; the viewer drawn into the build folder for README.
TEST(TrendCommands, ShowTrendOfTheSimulatorsRecord) {
  TempDir dir;
  SettingsStore settings(dir.File("KRTCFG.conf"));
  ScriptedUi ui;
  app::DemoSimulator simulator;
  std::string error;
  ASSERT_TRUE(simulator.Start(QStringLiteral(KRTCFG_BINARY_DIR "/sim/krtcfg-sim"), QStringLiteral("RT610X"), &error))
      << error;
  app::WindowOptions options;
  options.discovery = EmptyDiscovery(dir);
  options.temporary_port = app::TemporaryPort{20, simulator.DevicePath(), "simulated RT610X"};
  CRTCFGDlg window(ui, settings, std::make_unique<link::PosixPort>(), std::move(options));
  window.show();
  ui.save_answers = {dir.File("trend")};
  ui.offer_answers = {true};
  window.OnUploadTrend();
  ASSERT_EQ(ui.Transcript(), Strings{"information: Writing completed"});
  app::TrendViewer* viewer = window.TrendWindow();
  ASSERT_NE(viewer, nullptr);
  const trend::TrendTable& table = viewer->Trend()->Table();
  EXPECT_EQ(table.title, "RT610X Short trend data");
  EXPECT_FALSE(table.samples.empty());
  EXPECT_TRUE(std::all_of(table.channels.begin(), table.channels.end(), [](const auto& ch) { return ch.Used(); }));

  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
  app::TrendPlotWidget& widget = *viewer->Plot();
  const app::TrendLayout layout = widget.Layout();
  QTest::mouseMove(&widget,
                   QPoint(static_cast<int>(layout.XOf(viewer->Trend()->Span() * 0.4)), layout.plot.top() + 40));
  EXPECT_TRUE(widget.View().hover.has_value());
  const QString folder = QStringLiteral(KRTCFG_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(viewer->grab().save(folder + QStringLiteral("/trend-viewer.png"), "PNG"));
  simulator.Stop();
}

}  // namespace
}  // namespace krt::test
