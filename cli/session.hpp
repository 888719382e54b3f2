#pragma once
// One run of a command: the port it talks through, the guard on its output
// file, the progress line and the hints that follow a failure.

#include <signal.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"
#include "cli/cli.hpp"
#include "cli/options.hpp"
#include "cli/reporter.hpp"
#include "link/port_map.hpp"
#include "link/rt_com.hpp"
#include "listing/compare.hpp"
#include "store/config_db.hpp"
#include "store/image_compare.hpp"

namespace krt {
class ConfigDB;
class ConfigReader;
}  // namespace krt

namespace krt::cli {

// Shows the bytes moved while an exchange runs, on one line that is
// cleared again at the end.
class Progress {
 public:
  Progress(std::ostream& err, bool enabled, std::function<void(std::string_view)> sink)
      : err_(err), enabled_(enabled), sink_(std::move(sink)) {}
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Attach(link::RTCom& com, const char* verb) {
    if (!enabled_) return;
    // A silent device takes seconds to give up on; say what is going on.
    Show(std::string("\r\x1b[K") + verb + ": waiting for the device on " + com.DevicePath());
    com.SetProgress([this, verb](std::size_t bytes) {
      const std::size_t blocks = (bytes + 1023) / 1024;
      Show(std::string("\r\x1b[K") + verb + ": " + std::to_string(bytes) + " bytes (" + std::to_string(blocks) +
           (blocks == 1 ? " block)" : " blocks)"));
    });
    com.SetWaiting([this, verb](int seconds) {
      if (seconds > 0)
        Show(std::string("\r\x1b[K") + verb + ": waiting for the device (" + std::to_string(seconds) + " s)");
    });
  }
  void Clear() {
    if (!shown_) return;
    Show("\r\x1b[K");  // back to the start, erase the line
    shown_ = false;
  }

 private:
  // Called from inside the exchange: never waits on the terminal.
  void Show(const std::string& text) {
    if (sink_) {
      sink_(text);
    } else {
      err_ << text << std::flush;
    }
    shown_ = true;
  }

  std::ostream& err_;
  bool enabled_;
  std::function<void(std::string_view)> sink_;
  bool shown_ = false;
};

// Marks a device exchange, during which a signal cancels the exchange
// (the port is released) instead of ending the program at once.
class ExchangeScope {
 public:
  explicit ExchangeScope(std::atomic<int>* exchanging) : exchanging_(exchanging) {
    if (exchanging_ != nullptr) exchanging_->fetch_add(1);
  }
  ~ExchangeScope() {
    if (exchanging_ != nullptr) exchanging_->fetch_sub(1);
  }
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;

 private:
  std::atomic<int>* exchanging_;
};

// Said when a cancel reached a download whose last block was on the line already.
inline constexpr const char* kCancelTooLate =
    "the cancel came too late: the device had the whole configuration already";

// One difference as diff prints it: "Group / Item: old -> new".
std::string DifferenceLine(const listing::Difference& d);
// "N bytes differ outside the listing (...)".
std::string UnlistedBytesLine(std::size_t otherBytes);
// "N bytes of settings differ where the listing shows the same values".
std::string HiddenBytesLine(std::size_t hiddenBytes);
// The bytes that differ where the tool loads nothing from the sources.
std::string UnloadedBytesLine(std::size_t unloadedBytes);

// The facts of a loaded configuration that every command reports alike.
struct ImageFacts {
  int model_index = 0;
  int model_code = 0;
  std::string format;  // "3.2"
  std::string lcd;     // "1.2x"
  int stored_size = 0;
};
ImageFacts FactsOf(ConfigDB& db);

// The source argument that means an upload from the port ("./device" is a file).
inline constexpr std::string_view kDeviceSource = "device";

// One side of a comparison as diff names it.
struct CompareSide {
  std::string source;
  std::string model;
};

// One run of a command: the parsed options and what the commands share.
class Session {
 public:
  Session(CliEnvironment& env, const Options& options, Reporter& report)
      : env_(env),
        options_(options),
        report_(report),
        settings_(env.settings_path.empty() ? DefaultSettingsPath() : env.settings_path),
        progress_(*env.err, env.show_progress && !options.quiet, env.progress_sink) {}

  int Upload();
  int Download();
  int Info();
  int Ports();
  int SetPort();
  int Export();
  int Trend();
  int Show();
  int Diff();
  int Backups();
  bool PrintedOwnJson() const { return printed_own_json_; }

 private:
  // Port numbers go through the port map.
  link::PortResolver Resolver() {
    return [this](int number) { return link::ResolvePortNumber(number, NumberedPorts(), settings_, env_.discovery); };
  }
  // The ports present with their numbers; a device seen for the first time
  // has its new number saved in the port map.
  std::vector<link::SerialPortEntry> NumberedPorts();
  // Loads a .cfg path, "-" or "device" into `db`; kExitOk or the failure's exit code.
  int LoadSource(const std::string& source, ConfigDB& db);
  // Uploads the device's configuration through `reader`, with progress;
  // kExitOk, or the failure already reported and its exit code.
  int UploadConfig(link::RTCom& com, ConfigReader& reader);
  // Points the device command object at the chosen port.
  void SetUpCom(link::RTCom& com);
  bool Cancelled() const { return env_.cancel != nullptr && env_.cancel->load() != 0; }
  int CancelExitCode() const {
    return env_.cancel != nullptr && env_.cancel->load() == SIGTERM ? kExitTerminated : kExitCancelled;
  }
  int ReportCancelled() { return report_.Problem("cancelled; the port is released", CancelExitCode()); }
  // Refuses an output that cannot be written, and an existing file without --force.
  bool OutputBlocked(const std::string& path, Procedure procedure, int& exitCode);
  // A failed file write: the two lines and the path with the system's reason.
  int FileFailure(Procedure procedure, int code, const FileProblem& problem);
  // Why the port could not be opened, and the fix when it is a permission.
  void ExplainPortFailure(link::RTCom& com);
  int DeviceFailure(link::RTCom& com, Procedure procedure, int code, int deviceError = 0);
  // Under a refused upload or download: what the device's own image holds instead of a configuration.
  void ExplainDeviceRefusal(const ImageRefusal& refusal);
  // Why an exchange failed: nothing answered (and what to check), or what the line did.
  void ExplainCommFailure(link::RTCom& com);
  // diff's output (text or --json) and exit status for a comparison.
  int ReportDifferences(const CompareSide& oldSide, const CompareSide& newSide, const ImageComparison& comparison);
  // The backup folder in use.
  std::string BackupFolderInUse() const;

  CliEnvironment& env_;
  const Options& options_;
  // Set by a command that wrote its own --json object (info, ports).
  bool printed_own_json_ = false;
  Reporter& report_;
  SettingsStore settings_;
  Progress progress_;
};

}  // namespace krt::cli
