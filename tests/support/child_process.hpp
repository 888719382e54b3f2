#pragma once
// Another program started as a process of its own, with its standard
// streams, environment and working folder chosen by the test.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krt::test {

// Where one standard stream of the child goes.
struct ChildStream {
  enum class Kind { kInherit, kOpen, kDescriptor, kClosed };
  Kind kind = Kind::kInherit;
  std::string path;
  int flags = 0;
  int fd = -1;

  static ChildStream Inherit() { return {}; }
  static ChildStream Open(std::string path, int flags) { return {Kind::kOpen, std::move(path), flags, -1}; }
  static ChildStream ReadFrom(std::string path);  // read only
  static ChildStream WriteTo(std::string path);   // created or emptied
  static ChildStream Descriptor(int fd) { return {Kind::kDescriptor, {}, 0, fd}; }
  static ChildStream Closed() { return {Kind::kClosed, {}, 0, -1}; }
};

struct ChildSpec {
  ChildSpec(std::string program, std::vector<std::string> args, std::vector<std::string> env, std::string cwd = {})
      : program(std::move(program)), args(std::move(args)), env(std::move(env)), cwd(std::move(cwd)) {}

  std::string program;
  std::vector<std::string> args;  // after the program's own name
  std::vector<std::string> env;   // the whole environment, "NAME=value" each
  std::string cwd;                // empty: ours
  ChildStream in, out, err;
};

// Our environment, with each "NAME=value" of `settings` in place of NAME and
// without the variables named in `dropped`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings,
                                          const std::vector<std::string>& dropped = {});

// Exit code of a process that ended, or 128 + the signal that ended it.
int ExitCode(int status);

// A child still running when the object goes is killed and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildSpec& spec);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Waits for the end: the exit code, or 128 + signal.
  int Wait();
  // The same, or nothing when still running after `limit` (then killed).
  std::optional<int> WaitAtMost(std::chrono::steady_clock::duration limit);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

struct ChildOutput {
  int code = -1;  // -1: it could not be started
  std::string out;
  std::string err;
};

// Runs `spec` to its end with standard output and error written to the two
// files, calling `whileRunning` with its process id in between.
ChildOutput RunChild(ChildSpec spec, const std::string& outFile, const std::string& errFile,
                     const std::function<void(pid_t)>& whileRunning = {});

// A folder below `parent` that anyone may write in but where only a name's
// owner may remove it, as /tmp; `parent` is opened to others for passing only.
std::string MakeSharedFolder(const std::string& parent);
// A link to `target` made by user nobody, as another user would plant it
// (needs root); false when it is not there as nobody's.
bool PlantLinkAsNobody(const std::string& target, const std::string& link);

}  // namespace krt::test
