// The figures krtcfg is held to, measured and printed as one Markdown table:
// transfer time against wire time on the simulator paced at 57600 baud (also
// behind a USB adapter's latency timer at 16 ms and at 1 ms), CPU
// time of a configuration listing per model, of a 400-sample trend CSV and of
// reading it back, of drawing the trend picture (from bench_trend_view, with
// the time until the trend viewer shows), wall time of `krtcfg-cli info` and
// `krtcfg-cli show` as whole processes, and the peak memory of
// `krtcfg-cli upload`.
//
// Usage: bench_report [BUILD_FOLDER] [--repetitions N]
// BUILD_FOLDER holds sim/krtcfg-sim and cli/krtcfg-cli; by default the folder
// above the one this program lives in.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "bench/counting_port.hpp"
#include "bench/cpu_time.hpp"
#include "image/config_data.hpp"
#include "image/field_table.hpp"
#include "image/image_layout.hpp"
#include "image/unlisted_bytes.hpp"
#include "link/posix_port.hpp"
#include "link/rt_com.hpp"
#include "listing/compare.hpp"
#include "listing/row_sink.hpp"
#include "sim/models.hpp"
#include "sim/synthetic_trend.hpp"
#include "store/config_db.hpp"
#include "store/image_compare.hpp"
#include "trend/trend_csv_converter.hpp"
#include "trend/trend_csv_parser.hpp"
#include "trend/trend_record.hpp"

// The process environment, passed unchanged to the simulator's posix_spawn and copied by
// Environment for the measured tools.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 10 bits a byte (start, 8 data, stop) at 57600 baud.
constexpr double kSecondsPerByte = 10.0 / 57600.0;

// Targets.
constexpr double kTransferRatioTarget = 1.05;
// Millisecond targets, each compared with a strict "<" against a mean CPU time or a median wall
// time.
constexpr double kListingCpuTargetMs = 0.2;
constexpr double kCompareCpuTargetMs = 1.0;
constexpr double kTrendCsvCpuTargetMs = 1.0;
constexpr double kTrendParseCpuTargetMs = 1.0;
constexpr double kTrendRenderCpuTargetMs = 16.0;
constexpr double kTrendViewerShownTargetMs = 200.0;
constexpr double kInfoWallTargetMs = 5.0;
constexpr double kShowWallTargetMs = 5.0;
// 8 × 1024 = 8192 KiB, i.e. 8 MiB, in the same unit as ru_maxrss on Linux.
constexpr double kUploadPeakTargetKiB = 8 * 1024;

// How long a CPU-time figure is averaged over, at the least.
constexpr double kCpuSampleSeconds = 0.3;
// Timed runs per command; MeasureFileCommand starts two more and discards them, 22 in all.
constexpr int kInfoRuns = 20;

// Takes the values by copy so sorting leaves the caller's order alone. Odd counts give the middle
// value; even counts average the two middle ones, e.g. {3, 1, 2, 4} sorts to 1 2 3 4 and gives (2
// + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Output longer than 63 characters is cut off by snprintf, which is ample for the single numbers
// formatted here.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

using krt::bench::CountingPort;

// The pointers point into the strings of `args`, so `args` must outlive the result and must not
// change size. The trailing null ends the list as posix_spawn requires.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The simulator, until the object goes.
class Simulator {
 public:
  // Spawns the simulator with its standard output on a pipe and takes the first line it prints as
  // the device path. Each wait for a byte is bounded at 10 s. If the pipe, the spawn or the read
  // fails, path_ stays empty or partial, and callers treat an empty path as "did not start".
  Simulator(const std::string& program, std::vector<std::string> options) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    int out[2];
    // O_CLOEXEC keeps both ends from leaking into the child; dup2 gives the child a copy of the
    // write end as stdout that has no close-on-exec flag.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    auto argv = Argv(args);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so a read sees end-of-file instead of blocking
    // if the simulator exits without printing a line.
    close(out[1]);
    stdout_ = out[0];
    char c = 0;
    pollfd p{stdout_, POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 10000) > 0 && read(stdout_, &c, 1) == 1 && c != '\n') path_.push_back(c);
  }
  // SIGTERM followed by waitpid both stops the simulator and reaps it, so the next measurement
  // starts without a leftover process.
  ~Simulator() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string path_;
};

// A whole process: its exit code, wall time, CPU time (user and system) and
// peak resident memory.
struct ProcessRun {
  // Stays -1 when the spawn or the wait failed. A process killed by a signal reads as 128 plus the
  // signal number, e.g. 128 + 9 = 137 for SIGKILL.
  int code = -1;
  double wall_seconds = 0;
  double cpu_seconds = 0;
  long max_rss_kib = 0;
};

// Its standard output goes to `outFile`.
ProcessRun RunProcess(std::vector<std::string> args, const std::vector<std::string>& env,
                      const std::string& outFile = "/dev/null") {
  ProcessRun run;
  // A mutable copy is needed because Argv takes pointers to non-const characters.
  std::vector<std::string> envCopy = env;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is created or truncated with mode 0644; standard error is discarded, so error
  // messages never reach the report.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto argv = Argv(args);
  auto envp = Argv(envCopy);
  pid_t pid = -1;
  // The clock starts before posix_spawn, so the wall time also counts the cost of starting the
  // process.
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 returns the resource usage of this one child, which gives its CPU time and peak memory.
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.max_rss_kib = usage.ru_maxrss;  // KiB on Linux
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

// The rest of the first line of `file` that starts with `key`, after its colon.
std::string FirstLineWith(const char* file, const std::string& key) {
  // `rfind(key, 0) == 0` is a prefix test. The text after the colon has its leading blanks
  // dropped, e.g. "model name\t: X" gives "X". A matching line with no colon is returned whole, a
  // colon with nothing after it gives an empty string, and no match or an unreadable file gives
  // "unknown".
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return line;
    const auto text = line.find_first_not_of(" \t", colon + 1);
    return text == std::string::npos ? std::string() : line.substr(text);
  }
  return "unknown";
}

// The first three fields of /proc/loadavg, the 1-, 5- and 15-minute load averages, joined with
// spaces.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The local time to the minute; an empty string when conversion or formatting fails.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32];
  if (localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) {
    return {};
  }
  return text;
}

// measured false prints as "not measured" and makes the program exit with 1; met is read only when
// measured is true.
struct Row {
  std::string measure;
  std::string result;
  std::string target;
  bool met = false;
  bool measured = true;
};

// A temporary folder, removed with its contents when the object goes.
class Scratch {
 public:
  // mkdtemp replaces the XXXXXX with unique characters and creates the folder; if that fails,
  // path_ stays empty.
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "krtcfg-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Only builds the path; it creates no file.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// True only when the file opened and every byte was written.
bool WriteFile(const std::string& path, const krt::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// ---- Transfers ---------------------------------------------------------

// adapterLatencyMs 0: a plain line, held to the target. Otherwise a USB
// adapter's latency timer on the device's side (16 ms as shipped, 1 ms with
// low latency), shown for comparison.
void MeasureTransfers(const std::string& sim, int repetitions, int adapterLatencyMs, std::vector<Row>& rows) {
  // Each transfer returns the link status, which counts as a success only when it equals kComOk.
  struct Transfer {
    const char* name;
    std::function<int(krt::link::RTCom&)> run;
  };
  const krt::Bytes image = krt::sim::DefaultImage(*krt::sim::FindSimModel("KRT610"));
  const std::vector<Transfer> transfers = {
      {"upload, 2048-byte image (G)",
       [](krt::link::RTCom& com) {
         krt::Bytes got;
         return com.ReadConfig(got);
       }},
      {"download, 2048-byte image (S, P, S)",
       [&image](krt::link::RTCom& com) {
         int error = 0;
         return com.WriteConfig(image, 2048, &error);
       }},
      {"trend upload, 13034-byte record (S, G)",
       [](krt::link::RTCom& com) {
         krt::Bytes got;
         int model = 0;
         return com.ReadTrend(got, &model);
       }},
  };

  // --pace asks the simulator for line-speed timing, so the elapsed time can be set against the
  // wire time.
  std::vector<std::string> options = {"--model", "KRT610", "--pace"};
  if (adapterLatencyMs > 0) options.insert(options.end(), {"--adapter-latency", std::to_string(adapterLatencyMs)});
  const Simulator device(sim, options);
  const std::string adapter =
      adapterLatencyMs > 0 ? ", adapter latency timer " + std::to_string(adapterLatencyMs) + " ms" : "";
  krt::link::PosixPort posix;
  CountingPort port(posix);
  // The callback passed here returns an empty string for every int it is given.
  krt::link::RTCom com(port, [](int) { return std::string(); });
  com.device_path = device.Path();
  for (const Transfer& t : transfers) {
    // The row starts as unmeasured and not met; only a completed run below sets measured and met.
    Row row{std::string("Transfer time / wire time: ") + t.name + adapter, "",
            adapterLatencyMs > 0 ? "(for comparison)" : "<= 1.05", false, false};
    if (device.Path().empty()) {
      row.result = "simulator did not start";
      rows.push_back(row);
      continue;
    }
    std::vector<double> seconds;
    std::size_t bytes = 0;
    bool failed = false;
    // Stops at the first failed repetition. port.bytes is reset before each run, so `bytes` ends
    // up as the count from the last run.
    for (int i = 0; i < repetitions && !failed; ++i) {
      port.bytes = 0;
      const auto start = Clock::now();
      failed = t.run(com) != krt::link::kComOk;
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      bytes = port.bytes;
    }
    if (failed) {
      row.result = "transfer failed";
    } else {
      const double measured = Median(seconds);
      // Wire time is the byte count at 10 bits per byte at 57600 baud, e.g. 2048 bytes × 10 /
      // 57600 ≈ 355.6 ms. A ratio of 1.05 allows 5 % above that.
      const double wire = static_cast<double>(bytes) * kSecondsPerByte;
      const double ratio = measured / wire;
      row.result = Format("%.3f", ratio) + " (" + Format("%.1f", measured * 1000) + " ms for " + std::to_string(bytes) +
                   " bytes, wire " + Format("%.1f", wire * 1000) + " ms)";
      // Rows with an adapter latency are shown only for comparison, so they always count as met.
      row.met = adapterLatencyMs > 0 || ratio <= kTransferRatioTarget;
      row.measured = true;
    }
    rows.push_back(row);
  }
}

// ---- CPU time ------------------------------------------------------------

// Average CPU seconds of one call, over at least kCpuSampleSeconds.
double AverageCpuSeconds(const std::function<void()>& once) {
  // Measures the thread's CPU time, so time spent waiting or used by other processes does not
  // count.
  return krt::bench::AverageCpuSeconds(once, kCpuSampleSeconds);
}

void MeasureListings(std::vector<Row>& rows) {
  for (const krt::sim::SimModel& model : krt::sim::SimModels()) {
    // The image a device of the model holds, in its newest format version.
    const std::unique_ptr<data::ConfigData> config = model.make();
    if (config->LoadImage(krt::sim::DefaultImage(model)) != data::kLoadDone) {
      rows.push_back(
          {"CPU time of a full listing, " + std::string(model.name), "image refused", "< 0.2 ms", false, false});
      continue;
    }
    std::size_t size = 0;
    const double seconds = AverageCpuSeconds([&] {
      std::string out;
      config->WriteListing(out);
      size = out.size();
    });
    const double ms = seconds * 1000;
    rows.push_back({"CPU time of a full listing, " + std::string(model.name),
                    Format("%.3f ms", ms) + " (" + std::to_string(size) + " bytes)", "< 0.2 ms",
                    ms < kListingCpuTargetMs});
  }
}

// Two full device images of a model compared as the tool compares them:
// loaded, listed as rows, compared row by row, the unshown bytes sorted out;
// a value and a parameter name changed.
void MeasureComparisons(std::vector<Row>& rows) {
  for (const krt::sim::SimModel& model : krt::sim::SimModels()) {
    const std::string measure = "CPU time of comparing two full listings, " + std::string(model.name);
    const krt::Bytes oldImage = krt::sim::DefaultImage(model);
    krt::Bytes newImage = oldImage;
    newImage[krt::image::FieldOffset("backlight") + 1] ^= 1;
    newImage[krt::image::FieldOffset("user_params.name") + 1] ^= 1;
    krt::ImageComparison comparison;
    int compared = krt::kDbOk;
    // `compared` and `comparison` hold the result of the last of the timed calls.
    const double seconds = AverageCpuSeconds([&] { compared = krt::CompareImages(oldImage, newImage, comparison); });
    if (compared != krt::kDbOk) {
      rows.push_back({measure, "image refused", "< 1 ms", false, false});
      continue;
    }
    // Listed rows plus bytes that no row shows (other_bytes) plus bytes the listing shows as alike
    // (hidden_bytes).
    const std::size_t differences = comparison.differences.size() + comparison.other_bytes + comparison.hidden_bytes;
    const double ms = seconds * 1000;
    rows.push_back({measure, Format("%.3f ms", ms) + " (" + std::to_string(differences) + " differences)", "< 1 ms",
                    ms < kCompareCpuTargetMs});
  }
  // The far end: every byte of the settings changed, each field tried alone
  // to sort out the bytes the listing shows alike.
  const krt::sim::SimModel& model = krt::sim::SimModels().front();
  const krt::Bytes oldImage = krt::sim::DefaultImage(model);
  krt::Bytes newImage = oldImage;
  // Flips the lowest bit of every byte after the header. The result code is ignored, and the row
  // is met whatever the time, since it is only a reference point.
  for (std::size_t k = krt::image::kHeaderSize; k < newImage.size(); ++k) newImage[k] ^= 1;
  krt::ImageComparison comparison;
  const double seconds = AverageCpuSeconds([&] { (void)krt::CompareImages(oldImage, newImage, comparison); });
  rows.push_back(
      {"CPU time of comparing two configurations that differ in every byte of the settings, " + std::string(model.name),
       Format("%.3f ms", seconds * 1000) + " (" + std::to_string(comparison.differences.size()) + " rows, " +
           std::to_string(comparison.hidden_bytes) + " bytes shown alike)",
       "(for comparison)", true});
}

void MeasureTrendCsv(std::vector<Row>& rows) {
  // A full ring that wraps: 400 samples, the newest at ring index 57.
  constexpr int kModelIndex = 1;  // KRT610
  // Both trend measurements build the same record: the sample count and the newest ring index are
  // written as big-endian 16-bit values, so 400 samples wrap with index 57 the newest.
  krt::Bytes record = krt::sim::SyntheticTrendRecord(kModelIndex, 7);
  krt::SetBeU16(record, krt::trend::layout::kSampleCount, 400);
  krt::SetBeU16(record, krt::trend::layout::kLatestIndex, 57);
  const data::TrendCsvConverter converter;
  int result = 0;
  std::size_t size = 0;
  // Both the conversion status and the text size come from the last timed call.
  const double seconds = AverageCpuSeconds([&] {
    std::string text;
    result = converter.Convert(record, text, kModelIndex);
    size = text.size();
  });
  // Three fields given, so met starts false and measured starts true.
  Row row{"CPU time of a 400-sample trend CSV (KRT610)", "", "< 1 ms"};
  if (result != 0) {
    row.result = "record refused";
    row.measured = false;
  } else {
    const double ms = seconds * 1000;
    row.result = Format("%.3f ms", ms) + " (" + std::to_string(size) + " bytes)";
    row.met = ms < kTrendCsvCpuTargetMs;
  }
  rows.push_back(row);
}

// The CSV of a full wrapped ring read back, as the viewer and --plot-trend do.
void MeasureTrendParse(std::vector<Row>& rows) {
  constexpr int kModelIndex = 1;  // KRT610
  krt::Bytes record = krt::sim::SyntheticTrendRecord(kModelIndex, 7);
  krt::SetBeU16(record, krt::trend::layout::kSampleCount, 400);
  krt::SetBeU16(record, krt::trend::layout::kLatestIndex, 57);
  std::string text;
  Row row{"CPU time of reading a 400-sample trend CSV back (KRT610)", "", "< 1 ms"};
  if (data::TrendCsvConverter().Convert(record, text, kModelIndex) != 0) {
    rows.push_back({row.measure, "record refused", row.target, false, false});
    return;
  }
  // The CSV gets CRLF line endings before it is parsed.
  const std::string file = krt::ToCrLf(text);
  std::size_t samples = 0;
  const double seconds = AverageCpuSeconds([&] {
    const krt::trend::TrendParse parse = krt::trend::ParseTrendCsv(file);
    samples = parse.table ? parse.table->samples.size() : 0;
  });
  // A parse that fails or yields anything other than 400 samples counts as refused.
  if (samples != 400) {
    rows.push_back({row.measure, "CSV refused", row.target, false, false});
    return;
  }
  const double ms = seconds * 1000;
  row.result = Format("%.3f ms", ms) + " (" + std::to_string(file.size()) + " bytes)";
  row.met = ms < kTrendParseCpuTargetMs;
  rows.push_back(row);
}

// Declared ahead of its definition because MeasureTrendView needs it.
std::vector<std::string> Environment(const std::string& configHome);

// The picture's figures come from bench_trend_view (it needs Qt), run on
// Qt's offscreen platform: "NAME VALUE" lines.
void MeasureTrendView(const fs::path& build, std::vector<Row>& rows) {
  Row render{"CPU time of drawing 8 channels x 400 samples into 1600x900", "", "< 16 ms"};
  Row far{"CPU time of drawing the same with stamps 164 years apart up to 65436", "", "< 16 ms"};
  Row shown{"Wall time from View trend… to the viewer's first paint (median of 10, offscreen)", "", "< 200 ms"};
  const std::string probe = (build / "bench" / "bench_trend_view").string();
  Scratch scratch;
  // XDG_CONFIG_HOME points at the scratch folder, so the probe neither reads nor writes the user's
  // own settings.
  std::vector<std::string> env = Environment(scratch.File("config"));
  env.push_back("QT_QPA_PLATFORM=offscreen");
  // When the probe is not executable, a default ProcessRun with code -1 stands in, and its rows
  // later read "not built".
  const ProcessRun run =
      access(probe.c_str(), X_OK) == 0 ? RunProcess({probe}, env, scratch.File("out")) : ProcessRun{};
  double renderMs = -1;
  double farMs = -1;
  double shownMs = -1;
  std::ifstream out(scratch.File("out"));
  std::string name;
  double value = 0;
  // Values are read only after a clean exit; unknown names are skipped, and -1 stays in place for
  // any figure that was not reported.
  while (run.code == 0 && out >> name >> value) {
    if (name == "render_cpu_ms") renderMs = value;
    if (name == "render_far_cpu_ms") farMs = value;
    if (name == "viewer_shown_ms") shownMs = value;
  }
  // Each tuple pairs a row with its figure and its target; the rows are pushed in the order
  // render, far, shown.
  for (auto [row, ms, target] :
       {std::tuple{&render, renderMs, kTrendRenderCpuTargetMs}, std::tuple{&far, farMs, kTrendRenderCpuTargetMs},
        std::tuple{&shown, shownMs, kTrendViewerShownTargetMs}}) {
    if (ms < 0) {
      // run.code is negative only when the probe was not run or could not be spawned or waited
      // for; a nonzero exit or a missing figure reads as "failed".
      row->result = run.code < 0 ? "bench_trend_view not built" : "bench_trend_view failed";
      row->measured = false;
    } else {
      row->result = Format("%.1f ms", ms);
      row->met = ms < target;
    }
    rows.push_back(*row);
  }
}

// ---- Whole processes -----------------------------------------------------

std::vector<std::string> Environment(const std::string& configHome) {
  // Copies the current environment minus XDG_CONFIG_HOME and KRTCFG_TRACE, then adds
  // XDG_CONFIG_HOME set to `configHome`, so each measured process looks for its settings in the
  // scratch folder.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v(*e);
    if (v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("KRTCFG_TRACE=", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back("XDG_CONFIG_HOME=" + configHome);
  return env;
}

// `krtcfg-cli COMMAND FILE.cfg` on an RT610X file, whole processes: the median
// wall time of kInfoRuns runs after two that load the caches, and their CPU time.
void MeasureFileCommand(const std::string& cli, const std::string& command, double targetMs, std::vector<Row>& rows) {
  // "%g" prints 5.0 as "5", so the target reads "< 5 ms".
  Row row{"Wall time of `krtcfg-cli " + command + " FILE.cfg`, whole process (median of 20)", "",
          "< " + Format("%g", targetMs) + " ms"};
  const Scratch scratch;
  const std::string file = scratch.File("plant.cfg");
  if (!WriteFile(file, krt::sim::DefaultImage(*krt::sim::FindSimModel("RT610X")))) {
    row.result = "cannot write the file";
    row.measured = false;
    rows.push_back(row);
    return;
  }
  const std::vector<std::string> env = Environment(scratch.File("config"));
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  // Any nonzero exit ends the measurement at once and reports that exit code as the result.
  for (int i = 0; i < kInfoRuns + 2; ++i) {
    const ProcessRun run = RunProcess({cli, command, file}, env);
    if (run.code != 0) {
      row.result = "exit code " + std::to_string(run.code);
      row.measured = false;
      rows.push_back(row);
      return;
    }
    if (i < 2) continue;  // the first runs load the caches
    seconds.push_back(run.wall_seconds);
    cpuSeconds.push_back(run.cpu_seconds);
  }
  // The row reports the median wall time, the fastest run and the median CPU time; the target is
  // checked against the median wall time only.
  const double ms = Median(seconds) * 1000;
  row.result = Format("%.2f ms", ms) + " (fastest " +
               Format("%.2f", *std::min_element(seconds.begin(), seconds.end()) * 1000) + " ms; CPU " +
               Format("%.2f", Median(cpuSeconds) * 1000) + " ms)";
  row.met = ms < targetMs;
  rows.push_back(row);
}

void MeasureUploadMemory(const std::string& sim, const std::string& cli, std::vector<Row>& rows) {
  Row row{"Peak memory (max RSS) of `krtcfg-cli upload`", "", "< 8 MiB"};
  const Scratch scratch;
  // This simulator runs without --pace, because this row measures memory and not time.
  const Simulator device(sim, {"--model", "RT610X"});
  if (device.Path().empty()) {
    row.result = "simulator did not start";
    row.measured = false;
    rows.push_back(row);
    return;
  }
  const std::vector<std::string> env = Environment(scratch.File("config"));
  long peak = 0;
  // Three uploads, keeping the largest peak, with --force passed on each run.
  for (int i = 0; i < 3; ++i) {
    const ProcessRun run =
        RunProcess({cli, "--port", device.Path(), "upload", scratch.File("out.cfg"), "--force"}, env);
    if (run.code != 0) {
      row.result = "exit code " + std::to_string(run.code);
      row.measured = false;
      rows.push_back(row);
      return;
    }
    peak = std::max(peak, run.max_rss_kib);
  }
  // KiB ÷ 1024 gives MiB, e.g. 6144 KiB prints as "6.00 MiB".
  row.result = Format("%.2f MiB", static_cast<double>(peak) / 1024);
  row.met = static_cast<double>(peak) < kUploadPeakTargetKiB;
  rows.push_back(row);
}

}  // namespace

int main(int argc, char** argv) {
  // By default the build folder is two levels above the executable, e.g. /b/bench/bench_report
  // gives /b.
  fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  int repetitions = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repetitions" && i + 1 < argc) {
      // atoi yields 0 for a non-numeric value, which is raised to 1 repetition.
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "-h" || arg == "--help") {
      std::printf("Usage: %s [BUILD_FOLDER] [--repetitions N]\n", argv[0]);
      return 0;
    } else {
      // Any other argument replaces the build folder; when several are given, the last one wins.
      build = arg;
    }
  }
  const std::string sim = (build / "sim" / "krtcfg-sim").string();
  const std::string cli = (build / "cli" / "krtcfg-cli").string();
  // Exits with 2 unless both the simulator and the command-line tool are executable.
  for (const std::string& program : {sim, cli}) {
    if (access(program.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "bench_report: %s not found; give the build folder as the first argument\n",
                   program.c_str());
      return 2;
    }
  }

  // The load average is read before the measurements and again when the report is printed, so
  // background load can be seen in the figures.
  const std::string loadBefore = LoadAverage();
  std::vector<Row> rows;
  // Plain line first, then the 16 ms and 1 ms adapter timers.
  for (const int adapterLatencyMs : {0, 16, 1}) MeasureTransfers(sim, repetitions, adapterLatencyMs, rows);
  MeasureListings(rows);
  MeasureComparisons(rows);
  MeasureTrendCsv(rows);
  MeasureTrendParse(rows);
  MeasureTrendView(build, rows);
  MeasureFileCommand(cli, "info", kInfoWallTargetMs, rows);
  MeasureFileCommand(cli, "show", kShowWallTargetMs, rows);
  MeasureUploadMemory(sim, cli, rows);

  std::printf("krtcfg benchmark report, %s\n\n", Now().c_str());
  std::printf("Machine: %ld CPUs, %s; load average %s before, %s after\n", sysconf(_SC_NPROCESSORS_ONLN),
              FirstLineWith("/proc/cpuinfo", "model name").c_str(), loadBefore.c_str(), LoadAverage().c_str());
#if defined(__OPTIMIZE__)
  std::printf("Build: optimised");
#else
  std::printf("Build: not optimised");
#endif
#if defined(__SANITIZE_ADDRESS__)
  std::printf(", with AddressSanitizer (figures not representative)");
#endif
  std::printf("; programs from %s\n\n", build.string().c_str());

  std::printf("| Measure | Result | Target | Met |\n|---|---|---|---|\n");
  int unmeasured = 0;
  for (const Row& row : rows) {
    if (!row.measured) ++unmeasured;
    std::printf("| %s | %s | %s | %s |\n", row.measure.c_str(), row.result.c_str(), row.target.c_str(),
                !row.measured ? "not measured"
                : row.met     ? "yes"
                              : "**no**");
  }
  // Exits with 0 when every row was measured, even if some targets were missed; any unmeasured row
  // gives 1.
  return unmeasured == 0 ? 0 : 1;
}
