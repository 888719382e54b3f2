// krtcfg-cli: upload, download, inspect and export configurations, and
// upload the short trend, from a terminal or a script.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/standard_output.hpp"
#include "link/posix_port.hpp"
#include "link/standard_streams.hpp"

namespace {

// Set from the signal handler (to the signal's number); the exchange in
// progress sees it and ends.
krt::link::CancelFlag g_cancel{0};
// Set by a second signal: it also ends the wait for the verdict of a device
// that already has the whole configuration.
krt::link::CancelFlag g_cancel_again{0};
// Non-zero while a device exchange runs.
std::atomic<int> g_exchanging{0};

extern "C" void OnInterrupt(int signal) {
  int none = 0;
  const bool first = g_cancel.compare_exchange_strong(none, signal);
  none = 0;
  // A third signal ends the program at once, should two not be enough.
  const bool listened = first || g_cancel_again.compare_exchange_strong(none, signal);
  if (listened && g_exchanging.load() != 0) return;
  // Outside an exchange nothing needs releasing: a file being written is
  // either complete and renamed or not yet there, so end at once.
  static constexpr char kText[] = "krtcfg-cli: cancelled\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(128 + signal);
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Progress goes to the terminal through a description of its own that never
// blocks: a terminal stopped with Ctrl-S must not stall the exchange, so an
// update that cannot be written at once is dropped.
class TerminalProgress {
 public:
  TerminalProgress() {
    char name[256] = {};
    if (::ttyname_r(STDERR_FILENO, name, sizeof name) == 0) {
      fd_ = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  ~TerminalProgress() {
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool Usable() const { return fd_ >= 0; }
  void Write(std::string_view text) const {
    if (fd_ >= 0) (void)!::write(fd_, text.data(), text.size());
  }

 private:
  int fd_ = -1;
};

// Same device and inode as descriptor 1: whatever name reached it.
bool NamesStandardOutput(const std::string& path) {
  struct stat output {};
  struct stat named {};
  if (::fstat(STDOUT_FILENO, &output) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  const krt::link::ClosedStreams closed = krt::link::EnsureStandardStreams();
  static_assert(krt::link::CancelFlag::is_always_lock_free, "the cancel flag is set from a signal handler");
  static_assert(std::atomic<int>::is_always_lock_free, "the exchange count is read in a signal handler");
  CatchInterrupts();
  krt::link::PosixPort port;
  krt::cli::CliEnvironment env;
  krt::cli::StandardOutputBuffer outputBuffer(STDOUT_FILENO);
  std::ostream output(&outputBuffer);
  env.out = &output;
  env.out_error = [&outputBuffer] { return outputBuffer.Error(); };
  env.err = &std::cerr;
  env.port = &port;
  env.cancel = &g_cancel;
  env.cancel_again = &g_cancel_again;
  env.names_standard_output = NamesStandardOutput;
  env.standard_output_closed = closed.output;
  env.exchanging = &g_exchanging;
  const TerminalProgress terminal;
  // Without a description of its own, no progress rather than one that can block.
  env.show_progress = ::isatty(STDERR_FILENO) == 1 && terminal.Usable();
  env.progress_sink = [&terminal](std::string_view text) { terminal.Write(text); };
  const std::vector<std::string> args(argv + 1, argv + argc);
  return krt::cli::RunCli(args, env);
}
