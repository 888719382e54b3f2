// The window's program started as a whole process without a display:
// --help and --version answer, and anything else says in one line why no
// window opens and exits without a core dump.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace krt::test {
namespace {

// The built program itself, started as a separate process by each test here.
const std::string kWindow = KRTCFG_BINARY_DIR "/app/krtcfg";

// What a finished child left: how it ended, its code and all it wrote to stdout and stderr.
struct Outcome {
  bool exited = false;  // false: ended by a signal
  // Stays -1 when the spawn itself fails, since RunWithoutDisplay then returns a fresh Outcome.
  int code = -1;
  std::string out;
  std::string err;
};

// Runs krtcfg with `args` in an environment without any display, plus `extra`.
Outcome RunWithoutDisplay(std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
  // Holds the child's output files and its config home, and lives only for this one call.
  TempDir dir;
  std::vector<std::string> env;
  // The child gets the parent's environment minus every display variable and the config home, so
  // it finds no display and none of the user's settings.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) {
      continue;
    }
    env.emplace_back(entry);
  }
  // A fresh, empty config folder, so the child neither reads nor writes the user's own settings.
  env.push_back("XDG_CONFIG_HOME=" + dir.File("config"));
  // Appended after the filtering, so a test can put a display variable back, such as
  // QT_QPA_PLATFORM=offscreen.
  env.insert(env.end(), extra.begin(), extra.end());
  args.insert(args.begin(), kWindow);
  std::vector<char*> argv;
  // data() gives the mutable char* that posix_spawn needs; args and env are not resized after this
  // point, so the pointers stay valid through the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout and stderr go to truncated files in dir, read back once the child has ended.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawn reports failure through its return value, not errno; pid is set only on success.
  const int spawned = ::posix_spawn(&pid, kWindow.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (spawned != 0) return outcome;
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.exited = WIFEXITED(status);
  // A signal is encoded as 128 plus its number, as shells do: SIGSEGV (11) gives 139; the tests
  // print code - 128 to recover it.
  outcome.code = outcome.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadWholeFile(dir.File("out"));
  outcome.err = ReadWholeFile(dir.File("err"));
  return outcome;
}

TEST(Startup, HelpAndVersionNeedNoDisplay) {
  const Outcome help = RunWithoutDisplay({"--help"});
  EXPECT_TRUE(help.exited);
  EXPECT_EQ(help.code, 0) << help.err;
  // The help text must start with the usage line and also mention the --demo option.
  EXPECT_EQ(help.out.rfind("Usage: krtcfg [--demo MODEL]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--demo MODEL"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const Outcome version = RunWithoutDisplay({"--version"});
  EXPECT_TRUE(version.exited);
  EXPECT_EQ(version.code, 0) << version.err;
  EXPECT_EQ(version.out, "krtcfg 1.80.02\n");
  EXPECT_EQ(version.err, "");
}

TEST(Startup, BadLanguageIsRefusedInOneLine) {
  // Three forms: a separate value, a joined value in capitals, and no value at all; each must be
  // refused.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--lang", "de"}, {"--lang=JA"}, {"--lang"}}) {
    SCOPED_TRACE(args.back());
    const Outcome r = RunWithoutDisplay(args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("krtcfg: --lang takes en (English) or ja (Japanese)", 0), 0u) << r.err;
    // find returning size()-1 means the only newline is the last character, so the message is one
    // line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  const Outcome help = RunWithoutDisplay({"--help"});
  EXPECT_NE(help.out.find("--lang en|ja"), std::string::npos) << help.out;
}

// Every command line the program does not take exits 64 (EX_USAGE), as
// --plot-trend's do, with one line naming what is wrong and no window.
TEST(Startup, UsageErrorsExit64) {
  // says is a prefix of stderr, checked with rfind at position 0, so texts may go on after it.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"language unknown", {"--lang", "xx"}, "krtcfg: --lang takes en (English) or ja (Japanese), not 'xx'"},
      {"language unknown, joined", {"--lang=de"}, "krtcfg: --lang takes en (English) or ja (Japanese), not 'de'"},
      {"language missing", {"--lang"}, "krtcfg: --lang takes en (English) or ja (Japanese) (krtcfg --help"},
      {"option unknown", {"--bogus"}, "krtcfg: Unknown option 'bogus'."},
      {"model missing", {"--demo"}, "krtcfg: Missing value after '--demo'."},
      {"model unknown", {"--demo", "RT999"}, "krtcfg: --demo takes a model (KRT410, "},
      {"argument left over", {"config.cfg"}, "krtcfg: unexpected argument 'config.cfg'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With a display at hand, so that nothing but the command line stands in the way.
    const Outcome r = RunWithoutDisplay(c.args, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(r.exited) << "signal " << r.code - 128;
    EXPECT_EQ(r.code, 64) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    // Needed before the next check: for an empty string, size()-1 wraps to npos, which equals
    // find's not-found result, so that check alone would pass.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(Startup, NoDisplayIsOneLineAndAnOrdinaryExit) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string err_start;
  };
  const Case cases[] = {
      {"nothing set", {}, "krtcfg: cannot open the window: no display"},
      // A display that is named but not there: Qt itself gives up.
      {"display gone", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"}, "krtcfg: cannot open the window: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No arguments at all, so only the missing or unreachable display stops the start.
    const Outcome r = RunWithoutDisplay({}, c.env);
    EXPECT_TRUE(r.exited) << "signal " << r.code - 128;
    // Any non-zero code is taken; the check is that the program ends by exiting rather than by a
    // signal.
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

}  // namespace
}  // namespace krt::test
