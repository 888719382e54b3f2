// krtcfg-cli and krtcfg-sim on real pseudo-terminals, where the line meets
// the system: closed standard streams, our own terminal, a terminal stopped
// with Ctrl-S, a client killed in an exchange, two simulators on one link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "support/child_process.hpp"
#include "support/fd.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace krt::cli {
namespace {

using Clock = std::chrono::steady_clock;
using test::Fd;
using test::ReadWholeFile;
using test::TempDir;

const std::string kCli = KRTCFG_BINARY_DIR "/cli/krtcfg-cli";

// The 'G' "CONFIG" request block, as the device must see it first.
const Bytes kGetConfig = {0x02, 0x00, 0xFF, 0x47, 0x00, 0x06, 0x43, 0x4F, 0x4E, 0x46, 0x49, 0x47, 0x03, 0x10, 0xA9};

// A pseudo-terminal whose controller end the test holds.
struct Pty {
  Pty() {
    controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (controller >= 0 && grantpt(controller) == 0 && unlockpt(controller) == 0 &&
        ptsname_r(controller, name, sizeof name) == 0) {
      path = name;
    }
  }
  ~Pty() {
    if (controller >= 0) close(controller);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  // Bytes the terminal's user end wrote, waiting at most `ms` for n of them.
  Bytes Receive(std::size_t n, int ms) const {
    Bytes out;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && Clock::now() < until) {
      pollfd p{controller, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t chunk[256];
      const ssize_t got = read(controller, chunk, std::min(sizeof chunk, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), chunk, chunk + got);
    }
    return out;
  }
  int controller = -1;
  std::string path;
};

// Standard streams: a path to open for each, or "" to leave it closed.
struct Streams {
  std::string in = "/dev/null";
  std::string out = "/dev/null";
  std::string err = "/dev/null";
};

test::ChildStream Stream(const std::string& path, int flags) {
  return path.empty() ? test::ChildStream::Closed() : test::ChildStream::Open(path, flags);
}

// krtcfg-cli in `cwd`, which holds its settings too, without a trace unless
// `extraEnv` asks for one.
test::ChildSpec CliSpec(std::vector<std::string> args, const Streams& streams, const std::vector<std::string>& extraEnv,
                        const std::string& cwd) {
  std::vector<std::string> settings = {"XDG_CONFIG_HOME=" + cwd, "XDG_DATA_HOME=" + cwd + "/data"};
  settings.insert(settings.end(), extraEnv.begin(), extraEnv.end());
  test::ChildSpec spec(kCli, std::move(args), test::ChildEnvironment(settings, {"KRTCFG_TRACE"}), cwd);
  spec.in = Stream(streams.in, O_RDWR | O_NOCTTY);
  spec.out = Stream(streams.out, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY);
  spec.err = Stream(streams.err, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY);
  return spec;
}

// Exit code, or 128 + signal; -1 when still running after `ms` (then killed).
int WaitAtMost(test::ChildProcess& child, int ms) {
  return child.WaitAtMost(std::chrono::milliseconds(ms)).value_or(-1);
}

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli;
    ASSERT_TRUE(std::filesystem::exists(test::SimProcess::ProgramPath())) << test::SimProcess::ProgramPath();
  }
  std::string Folder() const { return dir_.Path().string(); }
  TempDir dir_;
};

// With standard error closed the port would be opened as descriptor 2, and
// the trace would go into it: the device must see the request first.
TEST_F(SerialLine, ClosedStandardErrorKeepsTheTraceOffTheLine) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  Streams streams;
  streams.err = "";
  test::ChildProcess cli(CliSpec({"--port", pty.path, "upload", "x.cfg"}, streams, {"KRTCFG_TRACE=1"}, Folder()));
  ASSERT_GT(cli.Pid(), 0);
  const Bytes first = pty.Receive(kGetConfig.size(), 10000);
  ::kill(cli.Pid(), SIGKILL);
  WaitAtMost(cli, 10000);
  EXPECT_EQ(first, kGetConfig);
}

// The terminal the program runs in is not a device: refused, and left as it was.
TEST_F(SerialLine, OwnTerminalIsRefusedAndLeftAsItWas) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  const Fd user(::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(user.get(), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(user.get(), &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  Streams streams;
  streams.in = pty.path;
  streams.err = Folder() + "/err.txt";
  test::ChildProcess cli(CliSpec({"--port", pty.path, "upload", "x.cfg"}, streams, {}, Folder()));
  EXPECT_EQ(WaitAtMost(cli, 20000), 69);
  termios after{};
  ASSERT_EQ(tcgetattr(user.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(ReadWholeFile(Folder() + "/err.txt"), "Failed to read\nFailed to initialize COM port\n" + pty.path +
                                                      ": this is the terminal the program runs in (or the system "
                                                      "console), not a device's port\n");
  EXPECT_EQ(pty.Receive(1, 100), Bytes{}) << "nothing was written onto the terminal";
}

// This program's name, as /proc shows it for a forked child too.
std::string OwnName() {
  std::string comm = ReadWholeFile("/proc/self/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// A shell's terminal under a --port that once named a simulator's line (its
// number was reused): refused, and not one byte lands on that screen.
TEST_F(SerialLine, AnotherSessionsTerminalIsRefused) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    // A session of its own with the terminal as its controlling terminal, as a login shell has.
    const int fd = ::setsid() < 0 ? -1 : ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    const char ok = fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  const bool started = ::read(ready[0], &ok, 1) == 1 && ok == '1';
  ::close(ready[0]);

  Streams streams;
  streams.err = Folder() + "/err.txt";
  test::ChildProcess cli(CliSpec({"--port", pty.path, "upload", "x.cfg"}, streams, {}, Folder()));
  const int code = WaitAtMost(cli, 30000);
  // A mark written on the terminal after the tool ended: what comes before it, the tool wrote.
  Bytes before;
  {
    const Fd user(::open(pty.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    const char mark = '#';
    EXPECT_EQ(::write(user.get(), &mark, 1), 1);
    for (Bytes got = pty.Receive(1, 10000); !got.empty() && got[0] != '#'; got = pty.Receive(1, 10000)) {
      before.push_back(got[0]);
    }
  }
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  ASSERT_TRUE(started);
  EXPECT_EQ(code, 69);
  EXPECT_EQ(ReadWholeFile(Folder() + "/err.txt"), "Failed to read\nFailed to initialize COM port\n" + pty.path +
                                                      ": this is the controlling terminal of another session (" +
                                                      OwnName() + " (pid " + std::to_string(shell) +
                                                      ")), not a device's port\n");
  EXPECT_EQ(before, Bytes{}) << "nothing was written onto the terminal";
}

// Ctrl-S on the terminal stops its output; the progress line must not stall
// the exchange.
TEST_F(SerialLine, StoppedTerminalDoesNotStallTheExchange) {
  test::SimProcess sim({"--verbose", "--model", "RT610X"}, Folder() + "/sim.log");
  ASSERT_FALSE(sim.DevicePath().empty());
  Pty terminal;
  ASSERT_FALSE(terminal.path.empty());
  const Fd user(::open(terminal.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(user.get(), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(user.get(), &t), 0);
  t.c_iflag |= IXON;
  ASSERT_EQ(tcsetattr(user.get(), TCSANOW, &t), 0);
  const char stop = 0x13;  // Ctrl-S typed on the terminal
  ASSERT_EQ(::write(terminal.controller, &stop, 1), 1);
  Streams streams;
  streams.err = terminal.path;
  test::ChildProcess cli(CliSpec({"--port", sim.DevicePath(), "trend", "t.csv"}, streams, {}, Folder()));
  const int code = WaitAtMost(cli, 30000);
  const char start = 0x11;  // Ctrl-Q
  EXPECT_EQ(::write(terminal.controller, &start, 1), 1);
  EXPECT_EQ(code, 0) << "-1: stalled and killed";
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/t.csv"));
}

// A client killed in the middle of an exchange leaves the line in exclusive
// mode; the simulator clears it, so the next client is not refused.
TEST_F(SerialLine, SimulatorClearsExclusiveModeOfAKilledClient) {
  test::SimProcess sim({"--verbose", "--model", "RT610X", "--pace"}, Folder() + "/sim.log");
  ASSERT_FALSE(sim.DevicePath().empty());
  test::ChildProcess cli(CliSpec({"--port", sim.DevicePath(), "trend", "t.csv"}, Streams{}, {}, Folder()));
  ASSERT_TRUE(sim.AwaitLog("upload TREND", std::chrono::seconds(20))) << sim.Log();
  ::kill(cli.Pid(), SIGKILL);
  WaitAtMost(cli, 10000);
  // Exclusive mode outlives the descriptor that set it; root is exempt from
  // it, so ask the terminal, until the simulator has seen the client go.
  const auto until = Clock::now() + std::chrono::seconds(10);
  int exclusive = 1;
  while (exclusive != 0 && Clock::now() < until) {
    const int fd = ::open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::ioctl(fd, TIOCGEXCL, &exclusive);
      ::close(fd);
    }
    if (exclusive != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(exclusive, 0) << sim.Log();
}

// The command line of krtcfg-cli as an ordinary user runs it: exclusive mode
// binds it. Root is exempt from exclusive mode, so root drops that exemption.
std::vector<std::string> AsOrdinaryUser(const std::vector<std::string>& args) {
  if (::geteuid() != 0) return args;
  std::vector<std::string> wrapped = {"--bounding-set", "-sys_admin", "--", kCli};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return wrapped;
}

test::ChildSpec OrdinaryCliSpec(const std::vector<std::string>& args, const Streams& streams, const std::string& cwd) {
  test::ChildSpec spec = CliSpec(AsOrdinaryUser(args), streams, {}, cwd);
  if (::geteuid() == 0) spec.program = "/usr/bin/setpriv";
  return spec;
}

// A client killed in the middle of an exchange, and the next one started at
// once: it waits the moment the line needs to come free, and succeeds.
TEST_F(SerialLine, NextClientRightAfterAKilledOneSucceeds) {
  if (::geteuid() == 0) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/setpriv"));
  }
  // Short reply blocks: the block cut off by the kill is over before the next
  // client speaks, as the protocol has no way to tell its rest from an answer.
  test::SimProcess sim({"--verbose", "--model", "RT610X", "--pace", "--block-size", "16"}, Folder() + "/sim.log");
  ASSERT_FALSE(sim.DevicePath().empty());
  test::ChildProcess first(OrdinaryCliSpec({"--port", sim.DevicePath(), "trend", "t.csv"}, Streams{}, Folder()));
  ASSERT_TRUE(sim.AwaitLog("upload TREND", std::chrono::seconds(20))) << sim.Log();
  ::kill(first.Pid(), SIGKILL);
  EXPECT_EQ(WaitAtMost(first, 10000), 128 + SIGKILL);
  Streams streams;
  streams.err = Folder() + "/err.txt";
  test::ChildProcess next(OrdinaryCliSpec({"--port", sim.DevicePath(), "upload", "again.cfg"}, streams, Folder()));
  EXPECT_EQ(WaitAtMost(next, 30000), 0) << ReadWholeFile(Folder() + "/err.txt") << sim.Log();
  EXPECT_EQ(ReadWholeFile(Folder() + "/err.txt"), "");
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/again.cfg"));
}

// A link owned by a running simulator is neither taken over nor removed.
TEST_F(SerialLine, SimulatorLeavesAnotherSimulatorsLinkAlone) {
  const std::string link = Folder() + "/krt0";
  test::SimProcess first({"--verbose", "--link", link}, Folder() + "/sim.log");
  ASSERT_FALSE(first.DevicePath().empty());
  test::SimProcess second({"--verbose", "--link", link}, Folder() + "/../sim.log");
  EXPECT_TRUE(second.DevicePath().empty());
  EXPECT_EQ(second.WaitExit(std::chrono::seconds(10)), std::optional<int>(1));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), first.DevicePath());
}

// --link replaces only a link an ended simulator left behind; whatever else
// the user keeps at that path stays as it is, while the simulator runs and after.
TEST_F(SerialLine, SimulatorReplacesOnlyTheStaleLinkOfASimulator) {
  // A terminal whose number a simulator once had, now another program's.
  Pty reused;
  ASSERT_FALSE(reused.path.empty());
  const Fd user(::open(reused.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(user.get(), 0);
  const std::string us = OwnName() + " (pid " + std::to_string(::getpid()) + ")";
  struct Case {
    const char* name;
    std::string points_at;  // empty: a regular file is at the path
    bool taken;             // the simulator serves and links the path to its device end
    std::string error;      // the simulator's message when refused; {link} is the path
  } const cases[] = {
      {"the user's link to a file", "mine.txt", false,
       "krtcfg-sim: {link} is a link to mine.txt, not one a simulator made; not replaced\n"},
      {"the user's link to nothing", "nowhere.txt", false,
       "krtcfg-sim: {link} is a link to nowhere.txt, not one a simulator made; not replaced\n"},
      {"a regular file", "", false, "krtcfg-sim: {link} exists and is not a symbolic link; not replaced\n"},
      {"a link to a terminal another program holds", reused.path, false,
       "krtcfg-sim: {link} is a link to " + reused.path + ", which " + us + " holds; not replaced\n"},
      // Device end numbers stay far below this one.
      {"a link to the device end of a simulator that ended", "/dev/pts/987654", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string link = dir.File("krt0");
    test::WriteWholeFile(dir.File("mine.txt"), "the user's own file\n");
    if (c.points_at.empty()) {
      test::WriteWholeFile(link, "a file of the user's\n");
    } else {
      ASSERT_EQ(::symlink(c.points_at.c_str(), link.c_str()), 0);
    }
    const std::string log = dir.File("sim.log");
    test::SimProcess sim({"--link", link}, log);
    if (c.taken) {
      ASSERT_FALSE(sim.DevicePath().empty()) << ReadWholeFile(log);
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.DevicePath());
      EXPECT_EQ(sim.Stop(), std::optional<int>(0));
      EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the simulator's own link goes with it";
      continue;
    }
    EXPECT_TRUE(sim.DevicePath().empty());
    EXPECT_EQ(sim.WaitExit(std::chrono::seconds(10)), std::optional<int>(1));
    std::string error = c.error;
    error.replace(error.find("{link}"), 6, link);
    EXPECT_EQ(ReadWholeFile(log), error);
    if (c.points_at.empty()) {
      EXPECT_EQ(ReadWholeFile(link), "a file of the user's\n");
    } else {
      EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.points_at);
    }
    EXPECT_EQ(ReadWholeFile(dir.File("mine.txt")), "the user's own file\n");
  }
}

// A stale link another user left is that user's, even for root.
TEST_F(SerialLine, SimulatorLeavesAnotherUsersStaleLinkAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting a link as another user needs root";
  const std::string shared = test::MakeSharedFolder(Folder());
  const std::string link = shared + "/krt0";
  ASSERT_TRUE(test::PlantLinkAsNobody("/dev/pts/987654", link)) << "setpriv could not plant the link";
  test::SimProcess sim({"--link", link}, Folder() + "/sim.log");
  EXPECT_TRUE(sim.DevicePath().empty());
  EXPECT_EQ(sim.WaitExit(std::chrono::seconds(10)), std::optional<int>(1));
  EXPECT_EQ(ReadWholeFile(Folder() + "/sim.log"), "krtcfg-sim: " + link + " is another user's link; not replaced\n");
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "/dev/pts/987654");
}

// A link the user put in place of the simulator's while it ran is the user's.
TEST_F(SerialLine, SimulatorLeavesALinkReplacedWhileItRanAlone) {
  const std::string link = Folder() + "/krt0";
  test::SimProcess sim({"--link", link}, Folder() + "/sim.log");
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(std::filesystem::read_symlink(link).string(), sim.DevicePath());
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink("mine.txt", link.c_str()), 0);
  EXPECT_EQ(sim.Stop(), std::optional<int>(0));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), "mine.txt");
}

}  // namespace
}  // namespace krt::cli
