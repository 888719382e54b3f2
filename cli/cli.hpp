#pragma once
// krtcfg-cli: the window's procedures from a terminal or a script.

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.hpp"
#include "link/port.hpp"
#include "link/port_advice.hpp"
#include "link/port_discovery.hpp"
#include "link/transfer.hpp"

namespace krt::cli {

// Everything the commands touch outside themselves; main() fills it with
// the real things, tests with their own.
struct CliEnvironment {
  std::ostream* out = nullptr;
  // errno of the first write to `out` that failed, 0 when none; an empty
  // function: only the stream's own state tells.
  std::function<int()> out_error;
  std::ostream* err = nullptr;
  link::Port* port = nullptr;
  std::string settings_path;
  link::DiscoveryEnv discovery;
  // Set by Ctrl-C; the exchange in progress ends and the port is released.
  const link::CancelFlag* cancel = nullptr;
  // Set by a second Ctrl-C: it also ends the wait for the verdict of a device
  // that has the whole configuration already, which the first one cannot stop.
  const link::CancelFlag* cancel_again = nullptr;
  // Non-zero while a device exchange runs; outside one a signal ends the
  // program at once (main() looks at it). Null: not counted.
  std::atomic<int>* exchanging = nullptr;
  // Show progress of device exchanges on `err` (when it is a terminal).
  bool show_progress = false;
  // The group that owns a device node (named in the hint when the user
  // may not open the port). Empty function: asks the system.
  std::function<std::string(const std::string& devicePath)> device_group;
  // Whether the user has a group (the permission hint). Empty: asks the system.
  std::function<link::GroupMembership(const std::string& group)> group_membership;
  // Where progress goes instead of `err`: it must never block an exchange
  // (a terminal stopped with Ctrl-S), so it drops what it cannot write at once.
  std::function<void(std::string_view text)> progress_sink;
  // Standard output was closed when the program started (it now goes nowhere).
  bool standard_output_closed = false;
  // Whether a path is the open file of standard output (same device and
  // inode); empty function: none is.
  std::function<bool(const std::string& path)> names_standard_output;
  // Where `trend` puts a file it names itself; empty: the current folder.
  std::string output_folder;
  // Where download keeps its backups; empty: $XDG_DATA_HOME/krtcfg/backups.
  std::string backup_folder;
  // The time a backup is named after; empty function: the clock.
  std::function<std::time_t()> now;
};

// Runs one command line (without the program name); returns the exit code.
int RunCli(const std::vector<std::string>& args, CliEnvironment& env);

// The help text of --help.
std::string HelpText();

}  // namespace krt::cli
