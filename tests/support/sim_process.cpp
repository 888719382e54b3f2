/*
 * Runs the simulator program as a child process and manages its life. The constructor spawns it
 * with standard output on a pipe and standard error optionally sent to a log file, then reads the
 * first output line as the device path. Running reaps the child without blocking and keeps its
 * exit code. WaitExit and Stop are built on Running, and the destructor calls Stop before falling
 * back to SIGKILL. Log reads the whole log file on each call, and AwaitLog polls it.
 */
#include "support/sim_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace krt::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kSimProgram = KRTCFG_BINARY_DIR "/sim/krtcfg-sim";
// A loaded machine may be slow to start it or to let it stop.
constexpr std::chrono::seconds kStartLimit{20};
constexpr std::chrono::seconds kStopLimit{10};

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& options, const std::string& logFile) : log_file_(logFile) {
  std::vector<std::string> args = {kSimProgram};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC keeps the read end out of the child; dup2 gives the child a plain copy of the write
  // end as its standard output. If the pipe fails, pid_ and out_ stay -1, so DevicePath is empty
  // and the destructor has nothing to do.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (!logFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (::posix_spawn(&pid_, kSimProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
  if (pid_ <= 0) return;

  // Read up to the first line feed; without one in time the path stays empty.
  const auto end = Clock::now() + kStartLimit;
  std::string line;
  while (Clock::now() < end) {
    pollfd p{out_, POLLIN, 0};
    // The 100 ms poll lets the deadline be checked even while no byte arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    // Reading one byte at a time stops exactly at the line feed. End of file or an error leaves
    // the path empty.
    if (::read(out_, &c, 1) != 1) break;
    if (c == '\n') {
      device_path_ = line;
      break;
    }
    line.push_back(c);
  }
}

std::string SimProcess::ProgramPath() {
  return kSimProgram;
}

SimProcess::~SimProcess() {
  if (pid_ > 0 && !Stop()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool SimProcess::Running() {
  // A stored exit code means the child was already reaped, and calling waitpid again would not
  // report it.
  if (pid_ <= 0 || exit_code_) return false;
  int status = 0;
  // Any result other than pid_ counts as still running, including 0 from WNOHANG.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // A child killed by SIGKILL (9), for example, gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

std::optional<int> SimProcess::WaitExit(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Running()) {
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

std::optional<int> SimProcess::Stop() {
  if (Running()) ::kill(pid_, SIGTERM);
  return WaitExit(kStopLimit);
}

std::string SimProcess::Log() const {
  if (log_file_.empty()) return {};
  std::ifstream in(log_file_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SimProcess::AwaitLog(const std::string& text, std::chrono::milliseconds limit) const {
  const auto end = Clock::now() + limit;
  while (Log().find(text) == std::string::npos) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace krt::test
