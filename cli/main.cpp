// krtcfg-cli: upload, download, inspect and export configurations, and
// upload the short trend, from a terminal or a script.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "link/posix_port.hpp"

namespace {

// Set from the signal handler (to the signal's number); the exchange in
// progress sees it and ends.
krt::link::CancelFlag g_cancel{0};
// Non-zero while a device exchange runs.
std::atomic<int> g_exchanging{0};

extern "C" void OnInterrupt(int signal) {
  g_cancel.store(signal);
  if (g_exchanging.load() != 0) return;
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
  // A second Ctrl-C ends the program at once, should the first not be enough.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(krt::link::CancelFlag::is_always_lock_free, "the cancel flag is set from a signal handler");
  static_assert(std::atomic<int>::is_always_lock_free, "the exchange count is read in a signal handler");
  CatchInterrupts();
  krt::link::PosixPort port;
  krt::cli::CliEnvironment env;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.port = &port;
  env.cancel = &g_cancel;
  env.exchanging = &g_exchanging;
  env.show_progress = ::isatty(STDERR_FILENO) == 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return krt::cli::RunCli(args, env);
}
