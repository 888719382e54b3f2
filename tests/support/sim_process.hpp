#pragma once
// The real krtcfg-sim in a process of its own, for the tests that drive it
// over a real pseudo-terminal. It is stopped (and if need be killed) when
// the object goes, so a failing test never leaves one behind.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace krt::test {

class SimProcess {
 public:
  // Starts the simulator with `options`; its standard error goes to
  // `logFile` when one is given. DevicePath() is empty when it did not start.
  explicit SimProcess(const std::vector<std::string>& options, const std::string& logFile = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Where the simulator program is.
  static std::string ProgramPath();

  // The device end's path, the first line the simulator prints.
  const std::string& DevicePath() const { return device_path_; }

  // What the simulator wrote to its log so far ("" without a log file).
  std::string Log() const;
  // Waits (at most `limit`) until the log holds `text`.
  bool AwaitLog(const std::string& text, std::chrono::milliseconds limit) const;

  // True while the simulator runs.
  bool Running();
  // Waits for it to end on its own; its exit code (128 + signal when a
  // signal ended it), or nullopt when it still runs after `limit`.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  // Asks it to stop (SIGTERM) and waits for the end; as WaitExit.
  std::optional<int> Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string log_file_;
  std::string device_path_;
  std::optional<int> exit_code_;
};

}  // namespace krt::test
