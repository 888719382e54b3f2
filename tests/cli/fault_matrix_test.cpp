// krtcfg-cli against a device that misbehaves: every fault the simulator can
// inject, crossed with upload, download and trend upload, end to end over a
// pseudo-terminal. Each cell checks the exact message and exit code, the
// time taken against the protocol's waits, that no file was created or
// changed, and that the port is free the moment the tool has ended.
//
// A silent device costs the protocol's full 15 s, so the cells run side by
// side: the suite starts every selected cell at once (the quick ones a few
// at a time, so that their timing is not crowded out) and each test waits
// for its own. Run alone (as ctest does), a test starts only its own cell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "image/image_layout.hpp"
#include "image/models/model_classes.hpp"
#include "link/posix_port.hpp"
#include "link/transfer.hpp"
#include "support/child_process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace krt::cli {
namespace {

// Under "no answer from the device on ...": what to check, and where the ports are listed.
const std::string kSilentHints =
    "Check that the device is switched on and connected to this port, and check the cable or USB adapter.\n"
    "See 'krtcfg-cli ports' for the ports present.\n";

using Clock = std::chrono::steady_clock;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

const std::string kCli = KRTCFG_BINARY_DIR "/cli/krtcfg-cli";

// ---- What each cell expects --------------------------------------------

enum class Op { kUpload, kDownload, kTrend };

const char* OpName(Op op) {
  switch (op) {
    case Op::kUpload:
      return "upload";
    case Op::kDownload:
      return "download";
    case Op::kTrend:
      return "trend";
  }
  return "";
}

// How long the tool may take, by the waits the protocol goes through.
enum class Timing {
  kPrompt,       // no wait at all: NAKs, bad blocks and a closed line are answered at once
  kSilence,      // three answer waits, each followed by the retry sleep
  kNoReply,      // the request is acknowledged, then the wait for a block start runs out
  kEndlessTalk,  // three reply headers found bad, each followed by a drain that is cut short
};

struct Window {
  int min_ms;
  int max_ms;
};

// Starting the tool on a loaded machine (and under AddressSanitizer) takes
// time of its own; it must stay below one answer wait, so that a prompt
// cell that waited for a time-out shows.
constexpr int kStartSlackMs = 2500;
static_assert(kStartSlackMs < link::kAnswerWaitMs);

Window WindowFor(Timing timing) {
  using namespace link;
  switch (timing) {
    case Timing::kPrompt:
      return {0, kStartSlackMs};
    case Timing::kSilence: {
      const int nominal = kMaxAttempts * (kAnswerWaitMs + kRetrySleepMs);
      return {nominal, nominal + kStartSlackMs};
    }
    case Timing::kNoReply:
      return {kStxWaitMs, kStxWaitMs + kStartSlackMs};
    case Timing::kEndlessTalk:
      // A drain looks at the line for at least 100 ms and gives up once its
      // bound has passed. On a terminal it usually ends sooner: when the
      // driver's input buffer is full the count stops growing, which reads
      // as a quiet line.
      return {kMaxAttempts * kQuietMs, kMaxAttempts * (kDrainLimitMs + kQuietMs) + kStartSlackMs};
  }
  return {0, 0};
}

// When a run that has not ended is taken for hung.
int LimitFor(Timing timing) {
  return WindowFor(timing).max_ms + 10000;
}

constexpr const char* kReadFailed = "Failed to read\nFailed to communicate\n";
constexpr const char* kWriteFailed = "Failed to write\nFailed to communicate\n";
constexpr const char* kDeviceError05 = "Failed to write\nDevice error (Error code: 05)\n";

struct Cell {
  const char* fault;
  Op op;
  std::vector<std::string> sim;  // the fault's options for krtcfg-sim
  int exit_code;                 // 0: the operation succeeds in spite of the fault
  const char* err;               // standard error, exactly
  Timing timing;
  bool line_survives = true;  // false: the device takes its line with it
  bool never_heard = false;   // nothing at all came back: a third line names the port

  std::string Name() const { return std::string(fault) + "_" + OpName(op); }
};

std::ostream& operator<<(std::ostream& os, const Cell& cell) {
  return os << cell.Name();
}

// The line under the two that says what went wrong on the line; every
// failed exchange has one. `port` is the simulator's device end.
std::string ReasonLine(const Cell& cell, const std::string& port) {
  if (cell.exit_code != 75) return "";
  if (cell.never_heard) return "no answer from the device on " + port + "\n" + kSilentHints;
  const std::string fault = cell.fault;
  struct Reason {
    const char* fault;
    std::string line;  // {port} stands for the device end
  } const reasons[] = {
      {"silent_on_put", "the device on {port} stopped answering"},
      {"silent_after_request", "the device on {port} took the request but sent no reply"},
      {"nak_storm", "the device on {port} refused a block three times"},
      {"nak_storm_on_put", "the device on {port} refused a block three times"},
      {"corrupt_crc", "the reply from the device on {port} arrived damaged three times"},
      // An error frame delivers no data: no image, no record, no status.
      {"error_frame", "the device on {port} answered with an error block instead of data"},
      {"vanish_mid_block", "the line to the device on {port} was lost (the device or its adapter went away)"},
      {"babble", "the reply from the device on {port} arrived damaged three times"},
  };
  for (const Reason& r : reasons) {
    if (fault != r.fault) continue;
    std::string line = r.line;
    line.replace(line.find("{port}"), 6, port);
    return line + "\n";
  }
  return "(no reason listed for " + fault + ")\n";
}

// Standard output: download reads its file before it talks to the device.
std::string ExpectedOut(const Cell& cell) {
  if (cell.exit_code != 0) return cell.op == Op::kDownload ? "Reading completed\n" : "";
  return cell.op == Op::kTrend ? "Writing completed\n" : "Reading completed\nWriting completed\n";
}

// The device vanishes in the reply block of 'G' (upload, trend: the
// 13034-byte record, after a good status query) or in the first data block
// of 'P' (download, after the device's image and status were read).
const std::vector<std::string> kVanishInReply = {"--vanish-mid-block", "--fault-on", "G"};
const std::vector<std::string> kVanishInData = {"--vanish-mid-block", "--fault-on", "P"};

const Cell kCells[] = {
    // A device that never answers: three attempts of 3 s wait and 2 s sleep.
    {"silent", Op::kUpload, {"--silent"}, 75, kReadFailed, Timing::kSilence, true, true},
    {"silent", Op::kDownload, {"--silent"}, 75, kWriteFailed, Timing::kSilence, true, true},
    {"silent", Op::kTrend, {"--silent"}, 75, kReadFailed, Timing::kSilence, true, true},
    // Silent only for the download request, after the status query and the
    // upload of the device's own image went well.
    {"silent_on_put", Op::kDownload, {"--silent", "--fault-on", "P"}, 75, kWriteFailed, Timing::kSilence},
    // The request is acknowledged, then no reply block ever starts.
    {"silent_after_request", Op::kUpload, {"--silent-after-request"}, 75, kReadFailed, Timing::kNoReply},
    {"silent_after_request", Op::kDownload, {"--silent-after-request"}, 75, kWriteFailed, Timing::kNoReply},
    {"silent_after_request", Op::kTrend, {"--silent-after-request"}, 75, kReadFailed, Timing::kNoReply},
    // Every host block refused: the third NAK ends it.
    {"nak_storm", Op::kUpload, {"--nak", "1000"}, 75, kReadFailed, Timing::kPrompt},
    {"nak_storm", Op::kDownload, {"--nak", "1000"}, 75, kWriteFailed, Timing::kPrompt},
    {"nak_storm", Op::kTrend, {"--nak", "1000"}, 75, kReadFailed, Timing::kPrompt},
    {"nak_storm_on_put", Op::kDownload, {"--nak", "1000", "--fault-on", "P"}, 75, kWriteFailed, Timing::kPrompt},
    // Two refusals are within the three attempts.
    {"nak_twice", Op::kUpload, {"--nak", "2"}, 0, "", Timing::kPrompt},
    {"nak_twice", Op::kDownload, {"--nak", "2"}, 0, "", Timing::kPrompt},
    {"nak_twice", Op::kTrend, {"--nak", "2"}, 0, "", Timing::kPrompt},
    // Every reply block damaged: NAKed, sent again, given up on the third.
    {"corrupt_crc", Op::kUpload, {"--corrupt-crc", "1000"}, 75, kReadFailed, Timing::kPrompt},
    {"corrupt_crc", Op::kDownload, {"--corrupt-crc", "1000"}, 75, kWriteFailed, Timing::kPrompt},
    {"corrupt_crc", Op::kTrend, {"--corrupt-crc", "1000"}, 75, kReadFailed, Timing::kPrompt},
    {"corrupt_crc_twice", Op::kUpload, {"--corrupt-crc", "2"}, 0, "", Timing::kPrompt},
    {"corrupt_crc_twice", Op::kDownload, {"--corrupt-crc", "2"}, 0, "", Timing::kPrompt},
    {"corrupt_crc_twice", Op::kTrend, {"--corrupt-crc", "2"}, 0, "", Timing::kPrompt},
    // Line noise before every reply block is skipped on the way to STX.
    {"noise", Op::kUpload, {"--noise", "2000"}, 0, "", Timing::kPrompt},
    {"noise", Op::kDownload, {"--noise", "2000"}, 0, "", Timing::kPrompt},
    {"noise", Op::kTrend, {"--noise", "2000"}, 0, "", Timing::kPrompt},
    // Replies that end in an error frame deliver nothing: no image, no
    // status, no record.
    {"error_frame", Op::kUpload, {"--error-frame"}, 75, kReadFailed, Timing::kPrompt},
    {"error_frame", Op::kDownload, {"--error-frame"}, 75, kWriteFailed, Timing::kPrompt},
    {"error_frame", Op::kTrend, {"--error-frame"}, 75, kReadFailed, Timing::kPrompt},
    // The device's error code is its verdict on a download; an upload never
    // asks for it and the trend upload reads only the type code.
    {"device_error", Op::kUpload, {"--device-error", "5"}, 0, "", Timing::kPrompt},
    {"device_error", Op::kDownload, {"--device-error", "5"}, 76, kDeviceError05, Timing::kPrompt},
    {"device_error", Op::kTrend, {"--device-error", "5"}, 0, "", Timing::kPrompt},
    // The line goes in the middle of a block: a hang-up, noticed at once.
    {"vanish_mid_block", Op::kUpload, kVanishInReply, 75, kReadFailed, Timing::kPrompt, false},
    {"vanish_mid_block", Op::kDownload, kVanishInData, 75, kWriteFailed, Timing::kPrompt, false},
    {"vanish_mid_block", Op::kTrend, kVanishInReply, 75, kReadFailed, Timing::kPrompt, false},
    // A device that reads the line a little slower than it talks: the host's
    // last ACK and EOT must still reach it, before the next request.
    {"slow_reader", Op::kUpload, {"--read-delay", "20"}, 0, "", Timing::kPrompt},
    {"slow_reader", Op::kDownload, {"--read-delay", "20"}, 0, "", Timing::kPrompt},
    {"slow_reader", Op::kTrend, {"--read-delay", "20"}, 0, "", Timing::kPrompt},
    // Garbage without end after the request: every drain is cut off.
    {"babble", Op::kUpload, {"--babble"}, 75, kReadFailed, Timing::kEndlessTalk},
    {"babble", Op::kDownload, {"--babble"}, 75, kWriteFailed, Timing::kEndlessTalk},
    {"babble", Op::kTrend, {"--babble"}, 75, kReadFailed, Timing::kEndlessTalk},
};

// ---- Running the programs ------------------------------------------------

// The environment without the variables that would change what the tool
// prints or where it keeps its settings.
std::vector<std::string> CliEnvironment(const std::string& configHome) {
  return test::ChildEnvironment({"XDG_CONFIG_HOME=" + configHome, "XDG_DATA_HOME=" + configHome + "/data"},
                                {"KRTCFG_TRACE"});
}

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
  int elapsed_ms = 0;
  bool hung = false;  // still running at its time limit, and killed
};

CliRun RunCli(std::vector<std::string> options, const std::string& cwd, const std::string& configHome,
              const std::string& outFile, const std::string& errFile, int limitMs) {
  test::ChildSpec spec(kCli, std::move(options), CliEnvironment(configHome), cwd);
  spec.out = test::ChildStream::WriteTo(outFile);
  spec.err = test::ChildStream::WriteTo(errFile);
  CliRun run;
  const auto start = Clock::now();
  test::ChildProcess cli(spec);
  if (!cli.Started()) {
    run.err = "cannot start " + kCli;
    return run;
  }
  // A tool that hangs is stopped, so that its cell fails instead of the suite stalling.
  const std::optional<int> code = cli.WaitAtMost(std::chrono::milliseconds(limitMs) - (Clock::now() - start));
  run.elapsed_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  run.hung = !code.has_value();
  run.code = code.value_or(128 + SIGKILL);
  run.out = ReadWholeFile(outFile);
  run.err = ReadWholeFile(errFile);
  return run;
}

// Every file of a folder (not its sub-folders) with its contents.
using Snapshot = std::map<std::string, std::string>;

Snapshot TakeSnapshot(const std::filesystem::path& folder) {
  Snapshot files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_directory()) files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  }
  return files;
}

std::string Describe(const Snapshot& files) {
  std::ostringstream text;
  for (const auto& [name, contents] : files) text << name << " (" << contents.size() << " bytes) ";
  return text.str();
}

// Whether the port can be taken again, tried the moment the tool has ended.
struct PortCheck {
  bool checked = false;
  bool exclusive_left = false;  // the terminal still refuses other openers
  int posix_open = 0;           // PosixPort::Open's result
  std::string posix_error;
  int open_ms = 0;
};

PortCheck CheckPortFree(const std::string& path) {
  PortCheck check;
  check.checked = true;
  // Exclusive mode outlives the descriptor that set it, and root is exempt
  // from it: ask the terminal directly.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0) check.exclusive_left = exclusive != 0;
    ::close(fd);
  }
  link::PosixPort port;
  const auto start = Clock::now();
  check.posix_open = port.Open(path, 57600);
  check.open_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  check.posix_error = port.LastError();
  port.Close();
  return check;
}

// ---- One cell --------------------------------------------------------------

// A variant of a cell: without an output file, or with one already there
// (upload and trend replace it only with --force; the simulator's --received
// file for a download).
enum class Variant { kFresh, kExisting };

const char* VariantName(Variant v) {
  return v == Variant::kFresh ? "no earlier file" : "earlier file";
}

constexpr const char* kSentinel = "an earlier file that must stay as it is\n";

struct RunOutcome {
  Variant variant = Variant::kFresh;
  std::string setup_error;  // the run could not be made
  CliRun cli;
  Snapshot work_before, work_after;      // the tool's folder
  Snapshot device_before, device_after;  // the folder of the simulator's --received file
  std::string output_name;               // in work/ (upload, trend) or device/ (download)
  std::string device_end;                // the simulator's device end
  PortCheck port;
  bool sim_alive_after = false;
  bool sim_ended_by_itself = false;
  int sim_exit = -1;
  std::string sim_log;
};

struct CellOutcome {
  std::vector<RunOutcome> runs;
  std::string reference;  // what a successful run writes
  std::string reference_error;
};

// The device's image (a default RT610X image under LCD version 1.5) and the
// file a download sends (the default image under LCD version 2.0).
std::string DeviceImage() {
  Bytes image = data::ConfigDataRt610X().Image();
  SetBeU16(image, image::kOffLcdMajor, 1);
  SetBeU16(image, image::kOffLcdMinor, 5);
  return {image.begin(), image.end()};
}

std::string OwnImage() {
  Bytes image = data::ConfigDataRt610X().Image();
  SetBeU16(image, image::kOffLcdMajor, 2);
  SetBeU16(image, image::kOffLcdMinor, 0);
  return {image.begin(), image.end()};
}

RunOutcome RunOnce(Op op, const std::vector<std::string>& faults, Variant variant, bool lineSurvives, int limitMs) {
  RunOutcome r;
  r.variant = variant;
  TempDir root;
  const auto work = root.Path() / "work";
  const auto device = root.Path() / "device";
  const auto simFolder = root.Path() / "sim";
  for (const auto& folder : {work, device, simFolder, root.Path() / "config"})
    std::filesystem::create_directory(folder);

  WriteWholeFile((simFolder / "device.cfg").string(), DeviceImage());
  // Its log (--verbose) goes to a file.
  std::vector<std::string> simOptions = {"--verbose",
                                         "--model",
                                         "RT610X",
                                         "--image",
                                         (simFolder / "device.cfg").string(),
                                         "--received",
                                         (device / "received.cfg").string()};
  simOptions.insert(simOptions.end(), faults.begin(), faults.end());

  std::vector<std::string> command;
  switch (op) {
    case Op::kUpload:
      r.output_name = "out.cfg";
      command = {"upload", r.output_name};
      break;
    case Op::kDownload:
      r.output_name = "received.cfg";
      WriteWholeFile((work / "in.cfg").string(), OwnImage());
      // The cells time the transfer of one download; the backup and the
      // read-back after it have tests of their own.
      command = {"download", "in.cfg", "--no-backup", "--no-verify"};
      break;
    case Op::kTrend:
      r.output_name = "trend.csv";
      command = {"trend", r.output_name};
      break;
  }
  if (variant == Variant::kExisting) {
    WriteWholeFile(((op == Op::kDownload ? device : work) / r.output_name).string(), kSentinel);
    if (op != Op::kDownload) command.push_back("--force");
  }
  r.work_before = TakeSnapshot(work);
  r.device_before = TakeSnapshot(device);

  test::SimProcess sim(simOptions, (simFolder / "sim.log").string());
  if (sim.DevicePath().empty()) {
    r.setup_error = "the simulator did not start";
    r.sim_log = ReadWholeFile((simFolder / "sim.log").string());
    return r;
  }
  r.device_end = sim.DevicePath();
  command.insert(command.begin(), {"--port", sim.DevicePath()});
  r.cli = RunCli(command, work.string(), (root.Path() / "config").string(), (root.Path() / "cli.out").string(),
                 (root.Path() / "cli.err").string(), limitMs);
  if (lineSurvives) {
    r.port = CheckPortFree(sim.DevicePath());
    r.sim_alive_after = sim.Running();
  } else {
    r.sim_ended_by_itself = sim.WaitExit(std::chrono::milliseconds(5000)).has_value();
  }
  r.sim_exit = sim.Stop().value_or(-1);
  r.sim_log = ReadWholeFile((simFolder / "sim.log").string());
  r.work_after = TakeSnapshot(work);
  r.device_after = TakeSnapshot(device);
  return r;
}

// Lets only a few quick runs go at once, so their timing is their own.
class Gate {
 public:
  explicit Gate(std::counting_semaphore<>* semaphore) : semaphore_(semaphore) {
    if (semaphore_ != nullptr) semaphore_->acquire();
  }
  ~Gate() {
    if (semaphore_ != nullptr) semaphore_->release();
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  std::counting_semaphore<>* semaphore_;
};

// Starts cells in the background and hands out their outcomes.
class Matrix {
 public:
  static Matrix& Instance() {
    static Matrix matrix;
    return matrix;
  }

  void Start(const Cell& cell) {
    const std::lock_guard lock(mutex_);
    if (started_.count(cell.Name()) != 0) return;
    started_[cell.Name()] = std::async(std::launch::async, [this, cell] { return RunCell(cell); }).share();
  }

  CellOutcome Outcome(const Cell& cell) {
    Start(cell);
    std::shared_future<CellOutcome> future;
    {
      const std::lock_guard lock(mutex_);
      future = started_[cell.Name()];
    }
    return future.get();
  }

 private:
  CellOutcome RunCell(const Cell& cell) {
    CellOutcome outcome;
    if (cell.exit_code == 0) {
      const Reference& ref = ReferenceFor(cell.op);
      outcome.reference = ref.contents;
      outcome.reference_error = ref.error;
    }
    // The variants side by side, each with its own simulator.
    std::counting_semaphore<>* gate = cell.timing == Timing::kPrompt ? &quick_ : nullptr;
    std::vector<std::future<RunOutcome>> runs;
    for (Variant v : {Variant::kFresh, Variant::kExisting}) {
      runs.push_back(std::async(std::launch::async, [&cell, v, gate] {
        const Gate pass(gate);
        return RunOnce(cell.op, cell.sim, v, cell.line_survives, LimitFor(cell.timing));
      }));
    }
    for (auto& run : runs) outcome.runs.push_back(run.get());
    return outcome;
  }

  struct Reference {
    std::once_flag once;
    std::string contents;
    std::string error;
  };

  // What the operation writes when nothing goes wrong on the line.
  Reference& ReferenceFor(Op op) {
    Reference& ref = references_[static_cast<int>(op)];
    std::call_once(ref.once, [&] {
      if (op == Op::kUpload) {
        ref.contents = DeviceImage();
        return;
      }
      RunOutcome clean;
      {
        const Gate pass(&quick_);
        clean = RunOnce(op, {}, Variant::kFresh, true, LimitFor(Timing::kPrompt));
      }
      const Snapshot& folder = op == Op::kDownload ? clean.device_after : clean.work_after;
      const auto it = folder.find(clean.output_name);
      if (clean.cli.code != 0 || it == folder.end()) {
        ref.error =
            "a run without faults failed: " + std::to_string(clean.cli.code) + " " + clean.cli.err + clean.setup_error;
        return;
      }
      ref.contents = it->second;
    });
    return ref;
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_future<CellOutcome>> started_;
  std::counting_semaphore<> quick_{2};
  Reference references_[3];
};

class FaultMatrix : public ::testing::TestWithParam<Cell> {
 protected:
  // Starts every cell this run will look at, so the slow ones overlap.
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kCli) || !std::filesystem::exists(test::SimProcess::ProgramPath())) return;
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite == nullptr) return;
    std::vector<std::string> selected;
    for (int i = 0; i < suite->total_test_count(); ++i) {
      const ::testing::TestInfo* info = suite->GetTestInfo(i);
      if (!info->should_run()) continue;
      const std::string name = info->name();
      selected.push_back(name.substr(name.rfind('/') + 1));
    }
    // The slow cells first: they mostly wait.
    for (bool slow : {true, false}) {
      for (const Cell& cell : kCells) {
        if ((cell.timing != Timing::kPrompt) != slow) continue;
        if (std::find(selected.begin(), selected.end(), cell.Name()) != selected.end()) Matrix::Instance().Start(cell);
      }
    }
  }
};

TEST_P(FaultMatrix, Cell) {
  const Cell& cell = GetParam();
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli;
  ASSERT_TRUE(std::filesystem::exists(test::SimProcess::ProgramPath())) << test::SimProcess::ProgramPath();
  const CellOutcome outcome = Matrix::Instance().Outcome(cell);
  const Window window = WindowFor(cell.timing);
  const bool succeeds = cell.exit_code == 0;
  ASSERT_EQ(outcome.reference_error, "");

  for (const RunOutcome& r : outcome.runs) {
    SCOPED_TRACE(VariantName(r.variant));
    SCOPED_TRACE("simulator log:\n" + r.sim_log);
    ASSERT_EQ(r.setup_error, "");

    EXPECT_FALSE(r.cli.hung) << "the tool hung and was killed after " << r.cli.elapsed_ms << " ms";
    EXPECT_EQ(r.cli.code, cell.exit_code) << r.cli.err;
    EXPECT_EQ(r.cli.err, cell.err + ReasonLine(cell, r.device_end));
    EXPECT_EQ(r.cli.out, ExpectedOut(cell));
    RecordProperty(r.variant == Variant::kFresh ? "elapsed_ms" : "elapsed_ms_earlier_file", r.cli.elapsed_ms);
    EXPECT_GE(r.cli.elapsed_ms, window.min_ms);
    EXPECT_LE(r.cli.elapsed_ms, window.max_ms);

    // The files: untouched after a failure, the faultless result after a success.
    const bool toWork = cell.op != Op::kDownload;
    Snapshot workExpected = r.work_before;
    Snapshot deviceExpected = r.device_before;
    if (succeeds) (toWork ? workExpected : deviceExpected)[r.output_name] = outcome.reference;
    EXPECT_TRUE(r.work_after == workExpected)
        << "the tool's folder holds " << Describe(r.work_after) << "; expected " << Describe(workExpected);
    EXPECT_TRUE(r.device_after == deviceExpected)
        << "the device's folder holds " << Describe(r.device_after) << "; expected " << Describe(deviceExpected);

    if (cell.line_survives) {
      EXPECT_EQ(r.port.posix_open, 1) << r.port.posix_error;
      EXPECT_LT(r.port.open_ms, 500);
      EXPECT_FALSE(r.port.exclusive_left) << "the terminal is still in exclusive mode";
      EXPECT_TRUE(r.sim_alive_after);
    } else {
      EXPECT_TRUE(r.sim_ended_by_itself) << "the device did not vanish";
    }
    EXPECT_EQ(r.sim_exit, 0);
    // A successful operation closes every reply it took.
    if (succeeds) {
      EXPECT_EQ(r.sim_log.find("handshake lost"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(kCells),
                         [](const ::testing::TestParamInfo<Cell>& info) { return info.param.Name(); });

// Ctrl-C in the middle of a reply from a device that talks at line speed,
// and the next command at once: it must not take the rest of the abandoned
// reply for its answer.
TEST(FaultMatrixRetry, ImmediateRetryAfterACancelSucceeds) {
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli;
  ASSERT_TRUE(std::filesystem::exists(test::SimProcess::ProgramPath())) << test::SimProcess::ProgramPath();
  for (Op op : {Op::kTrend, Op::kUpload}) {
    SCOPED_TRACE(OpName(op));
    TempDir root;
    const std::string log = (root.Path() / "sim.log").string();
    const std::string work = root.Path().string();
    test::SimProcess sim({"--verbose", "--model", "RT610X", "--pace"}, log);
    ASSERT_FALSE(sim.DevicePath().empty());

    std::vector<std::string> args = {"--port", sim.DevicePath()};
    if (op == Op::kTrend) {
      args.insert(args.end(), {"trend", "first.csv"});
    } else {
      args.insert(args.end(), {"upload", "first.cfg"});
    }
    test::ChildSpec spec(kCli, std::move(args), CliEnvironment(work), work);
    spec.out = test::ChildStream::Open("/dev/null", O_WRONLY);
    spec.err = test::ChildStream::Open("/dev/null", O_WRONLY);
    test::ChildProcess cli(spec);
    ASSERT_TRUE(cli.Started());
    // Ctrl-C once the reply is on the line (the trend upload asks for the status first).
    const std::string started = op == Op::kTrend ? "upload TREND" : "upload CONFIG";
    const auto until = Clock::now() + std::chrono::seconds(20);
    auto replying = [&] {
      const std::string text = ReadWholeFile(log);
      const auto request = text.find(started);
      return request != std::string::npos && text.find("the reply starts", request) != std::string::npos;
    };
    while (!replying() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(cli.Pid(), SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << ReadWholeFile(log);

    const CliRun again = RunCli({"--port", sim.DevicePath(), "upload", "again.cfg"}, work, work, work + "/out.txt",
                                work + "/err.txt", LimitFor(Timing::kSilence));
    EXPECT_EQ(again.code, 0) << again.err << ReadWholeFile(log);
    EXPECT_EQ(ReadWholeFile(work + "/again.cfg").size(), 2048u);
  }
}

// A pseudo-terminal whose other end sends back every byte it gets, as a
// loop-back plug on a serial port does.
class LoopBackLine {
 public:
  LoopBackLine() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0 ||
        ptsname_r(controller_, name, sizeof name) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      return;
    }
    path_ = name;
    // Our own descriptor keeps the line up while the tool opens and closes it.
    keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    echo_ = std::thread([this] { Echo(); });
  }
  ~LoopBackLine() {
    if (echo_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      echo_.join();
    }
    for (int fd : {keep_, stop_[0], stop_[1], controller_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  LoopBackLine(const LoopBackLine&) = delete;
  LoopBackLine& operator=(const LoopBackLine&) = delete;
  const std::string& Path() const { return path_; }

 private:
  void Echo() {
    for (;;) {
      pollfd p[2] = {{controller_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if ((p[1].revents & POLLIN) != 0) return;
      if ((p[0].revents & POLLIN) == 0) continue;
      std::uint8_t chunk[4096];
      const ssize_t got = ::read(controller_, chunk, sizeof chunk);
      if (got > 0) (void)!::write(controller_, chunk, static_cast<std::size_t>(got));
    }
  }

  int controller_ = -1;
  int keep_ = -1;
  int stop_[2] = {-1, -1};
  std::string path_;
  std::thread echo_;
};

// On a line that returns what it is sent, every operation fails at once and
// says why beneath its two lines, on standard error and in JSON alike.
TEST(FaultMatrixLoopBack, EveryOperationSaysThePortReturnsWhatWasSent) {
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli;
  for (Op op : {Op::kUpload, Op::kDownload, Op::kTrend}) {
    SCOPED_TRACE(OpName(op));
    TempDir root;
    const std::string work = root.Path().string();
    WriteWholeFile(work + "/in.cfg", OwnImage());
    LoopBackLine line;
    ASSERT_FALSE(line.Path().empty());
    const std::string reason = "the port " + line.Path() +
                               " returns what was sent to it (a loop-back plug, or a device in another mode, is on it)";
    std::vector<std::string> command = {"--port", line.Path()};
    switch (op) {
      case Op::kUpload:
        command.insert(command.end(), {"upload", "out.cfg"});
        break;
      case Op::kDownload:
        command.insert(command.end(), {"download", "in.cfg", "--no-backup"});
        break;
      case Op::kTrend:
        command.insert(command.end(), {"trend", "trend.csv"});
        break;
    }
    const CliRun text = RunCli(command, work, work, work + "/out.txt", work + "/err.txt", LimitFor(Timing::kPrompt));
    EXPECT_EQ(text.code, 75) << text.err;
    EXPECT_EQ(text.err, (op == Op::kDownload ? kWriteFailed : kReadFailed) + reason + "\n");

    command.push_back("--json");
    const CliRun json = RunCli(command, work, work, work + "/out.txt", work + "/err.txt", LimitFor(Timing::kPrompt));
    EXPECT_EQ(json.code, 75);
    const std::string message = op == Op::kDownload ? "[\"Failed to write\",\"Failed to communicate\"]"
                                                    : "[\"Failed to read\",\"Failed to communicate\"]";
    EXPECT_NE(json.out.find("\"message\":" + message + ",\"reason\":[\"" + reason + "\"]"), std::string::npos)
        << json.out;
    EXPECT_FALSE(std::filesystem::exists(work + "/out.cfg"));
    EXPECT_FALSE(std::filesystem::exists(work + "/trend.csv"));
  }
}

}  // namespace
}  // namespace krt::cli
