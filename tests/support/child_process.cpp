/*
 * Starts another program with posix_spawn and lets a test wait for it, kill it, or read what it
 * wrote. Each standard stream is set up through a spawn file action chosen by its ChildStream, and
 * the environment is passed whole, usually built by ChildEnvironment. ChildProcess owns the
 * process id: Wait or WaitAtMost reaps the child and marks it reaped, and the destructor kills and
 * reaps only a child that is not yet reaped. RunChild ties these together, sending output and
 * error to files that it reads back once the child has ended.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>

#include "support/temp_dir.hpp"

namespace krt::test {
namespace {

// The pointers point into the strings of `texts`, so `texts` must outlive the result and stay
// unchanged while it is in use; the trailing null ends the list, as posix_spawn requires for argv
// and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Matches only "name=…": with name "PATH", "PATH=/bin" matches, but "PATHX=1" and a bare "PATH" do
// not.
bool Named(std::string_view variable, std::string_view name) {
  return variable.size() > name.size() && variable.substr(0, name.size()) == name && variable[name.size()] == '=';
}

// The action runs in the child before the program starts; kInherit adds nothing, and 0644 is the
// mode used only when the flags create the file.
void Redirect(posix_spawn_file_actions_t& actions, const ChildStream& stream, int target) {
  switch (stream.kind) {
    case ChildStream::Kind::kInherit:
      break;
    case ChildStream::Kind::kOpen:
      posix_spawn_file_actions_addopen(&actions, target, stream.path.c_str(), stream.flags, 0644);
      break;
    case ChildStream::Kind::kDescriptor:
      posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
      break;
    case ChildStream::Kind::kClosed:
      posix_spawn_file_actions_addclose(&actions, target);
      break;
  }
}

}  // namespace

ChildStream ChildStream::ReadFrom(std::string path) {
  return Open(std::move(path), O_RDONLY);
}
ChildStream ChildStream::WriteTo(std::string path) {
  return Open(std::move(path), O_WRONLY | O_CREAT | O_TRUNC);
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings,
                                          const std::vector<std::string>& dropped) {
  // A setting without '=' gives its whole text as the name to remove.
  std::vector<std::string> names = dropped;
  for (const std::string& s : settings) names.push_back(s.substr(0, s.find('=')));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& name : names) replaced = replaced || Named(*e, name);
    if (!replaced) env.emplace_back(*e);
  }
  // Each replaced variable is dropped from our environment above and appended here, so it appears
  // only once, with its new value.
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

int ExitCode(int status) {
  // For example, a child killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildProcess::ChildProcess(const ChildSpec& spec) {
  std::vector<std::string> args = {spec.program};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  // Copied because Pointers needs writable strings.
  std::vector<std::string> env = spec.env;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Redirect(actions, spec.in, STDIN_FILENO);
  Redirect(actions, spec.out, STDOUT_FILENO);
  Redirect(actions, spec.err, STDERR_FILENO);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  // The program is used as a path with no PATH search; on failure pid_ is -1, so Started() is
  // false and the destructor does nothing.
  if (::posix_spawn(&pid_, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // A child that is still running is killed and then waited for, so that no zombie is left behind.
  if (!Started() || reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

int ChildProcess::Wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
  return ExitCode(status);
}

std::optional<int> ChildProcess::WaitAtMost(std::chrono::steady_clock::duration limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls without blocking every 2 ms until the child has ended or the limit has passed.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reaped_ = true;
  return ExitCode(status);
}

ChildOutput RunChild(ChildSpec spec, const std::string& outFile, const std::string& errFile,
                     const std::function<void(pid_t)>& whileRunning) {
  // `spec` is taken by value so that its output and error can be pointed at the files without
  // changing the caller's copy.
  spec.out = ChildStream::WriteTo(outFile);
  spec.err = ChildStream::WriteTo(errFile);
  ChildProcess child(spec);
  if (!child.Started()) return {-1, "", "spawn failed"};
  // Runs before Wait, while the child may still be running, so the caller can signal it or talk to
  // it.
  if (whileRunning) whileRunning(child.Pid());
  const int code = child.Wait();
  return {code, ReadWholeFile(outFile), ReadWholeFile(errFile)};
}

std::string MakeSharedFolder(const std::string& parent) {
  const std::string shared = parent + "/shared";
  // chmod sets the exact mode whatever the umask; 01777 lets anyone create names, and the sticky
  // bit lets only a name's owner remove it.
  if (::mkdir(shared.c_str(), 0) != 0 || ::chmod(shared.c_str(), 01777) != 0 || ::chmod(parent.c_str(), 0711) != 0)
    return {};
  return shared;
}

bool PlantLinkAsNobody(const std::string& target, const std::string& link) {
  ChildProcess plant(ChildSpec("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/ln", "-s", target, link},
                               ChildEnvironment({})));
  struct stat info {};
  // lstat checks the link itself, not its target, so the link must exist and belong to user 65534.
  return plant.Started() && plant.Wait() == 0 && ::lstat(link.c_str(), &info) == 0 && info.st_uid == 65534u;
}

}  // namespace krt::test
