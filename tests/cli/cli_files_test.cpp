// krtcfg-cli on the paths people really give it: planted links, device
// nodes and pipes, "-" for the standard streams, hard links, signals while
// reading a slow pipe. The real program, the real file system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/fd.hpp"
#include "support/temp_dir.hpp"

namespace krt::cli {
namespace {

using test::Fd;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

const std::string kCli = KRTCFG_BINARY_DIR "/cli/krtcfg-cli";
const std::string kSample = KRTCFG_TEST_DATA_DIR "/sample.cfg";
// A port that is never there: a command that reaches its exchange fails with
// "Failed to initialize COM port".
const std::string kNoPort = "/nonexistent/ttyUSB9";

using Result = test::ChildOutput;

class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli; }

  // Runs krtcfg-cli in the test's folder; standard input is `input` (a
  // descriptor, or /dev/null when -1); `whileRunning` gets its process id.
  Result Cli(std::vector<std::string> options, int input = -1, const std::function<void(pid_t)>& whileRunning = {}) {
    test::ChildSpec cli(kCli, std::move(options),
                        test::ChildEnvironment({"XDG_CONFIG_HOME=" + File("config"), "XDG_DATA_HOME=" + File("data")}),
                        dir_.Path().string());
    cli.in = input >= 0 ? test::ChildStream::Descriptor(input) : test::ChildStream::ReadFrom("/dev/null");
    return test::RunChild(std::move(cli), File(".out"), File(".err"), whileRunning);
  }

  // The same with standard output on `out`, standard error in the result.
  Result CliWritingTo(std::vector<std::string> options, const test::ChildStream& out) {
    test::ChildSpec cli(kCli, std::move(options),
                        test::ChildEnvironment({"XDG_CONFIG_HOME=" + File("config"), "XDG_DATA_HOME=" + File("data")}),
                        dir_.Path().string());
    cli.in = test::ChildStream::ReadFrom("/dev/null");
    cli.out = out;
    cli.err = test::ChildStream::WriteTo(File(".err"));
    test::ChildProcess child(cli);
    Result result;
    if (child.Started()) result.code = child.Wait();
    result.err = ReadWholeFile(File(".err"));
    return result;
  }

  std::string File(const std::string& name) const { return dir_.File(name); }
  static std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

  TempDir dir_;
};

// Another user plants a link to one of our files in a shared sticky folder
// (as /tmp is); the system would not follow it for us, and neither do we.
TEST_F(CliFiles, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting a link as another user (nobody) needs root";
  const std::string shared = test::MakeSharedFolder(dir_.Path().string());
  ASSERT_FALSE(shared.empty());
  const std::string victim = File("important.conf");
  WriteWholeFile(victim, "keep me\n");
  for (const char* name : {"plant-a.csv", "plant-a.cfg"})
    ASSERT_TRUE(test::PlantLinkAsNobody(victim, shared + "/" + name)) << "setpriv could not plant " << name;
  const std::string refused = "Failed to write\nFailed to open file\n" + Reason(shared + "/plant-a.csv", EACCES);
  const std::string refusedCfg = "Failed to write\nFailed to open file\n" + Reason(shared + "/plant-a.cfg", EACCES);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"export", kSample, shared + "/plant-a.csv"}, refused},
      {{"--force", "export", kSample, shared + "/plant-a.csv"}, refused},
      {{"--force", "--port", kNoPort, "upload", shared + "/plant-a.cfg"}, refusedCfg},
      {{"--force", "--port", kNoPort, "trend", shared + "/plant-a.csv"}, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, 73);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(ReadWholeFile(victim), "keep me\n");
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/plant-a.csv"));
  }
}

// A write killed between naming its complete temporary file and the rename
// leaves that file behind. The next write into the folder removes those of
// ours whose writer is gone, and nothing else.
TEST_F(CliFiles, AWriteRemovesTemporaryFilesWhoseWriterIsGone) {
  std::ifstream limit("/proc/sys/kernel/pid_max");
  long pidMax = 0;
  ASSERT_TRUE(limit >> pidMax);
  const std::string folder = File("work");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const auto temporary = [](long pid, const std::string& random) {
    return ".krtcfg-" + std::to_string(pid) + "-" + random + ".tmp";
  };
  // No process ever has a number above pid_max.
  const std::string gone = temporary(pidMax + 1, "k1ll3d00");
  // Ours is a live process, and started before the file was written: kept.
  const std::string live = temporary(::getpid(), "l1ve0000");
  // Last written long before this process started: its number was reused.
  const std::string reused = temporary(::getpid(), "reused00");
  const std::string link = temporary(pidMax + 1, "l1nk0000");
  const std::string notOurs = temporary(pidMax + 1, "n0b0dy00");
  const std::string otherNames[] = {"notes.tmp", temporary(pidMax + 1, "short"), ".krtcfg-x-abcdefgh.tmp"};
  for (const std::string& name : {gone, live, reused, notOurs}) WriteWholeFile(folder + "/" + name, "complete");
  for (const std::string& name : otherNames) WriteWholeFile(folder + "/" + name, "someone's");
  ASSERT_EQ(::symlink("notes.tmp", (folder + "/" + link).c_str()), 0);
  const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + reused).c_str(), longAgo, 0), 0);
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown((folder + "/" + notOurs).c_str(), 65534, 65534), 0);
  }

  const Result r = Cli({"export", kSample, folder + "/out.csv"});
  ASSERT_EQ(r.code, 0) << r.err;

  std::vector<std::string> expected = {live, link, notOurs, otherNames[1], otherNames[2], "notes.tmp", "out.csv"};
  if (!asRoot) expected.erase(expected.begin() + 2);  // without root it is our own file, and its writer is gone
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::FolderNames(folder), expected);
  EXPECT_EQ(ReadWholeFile(folder + "/notes.tmp"), "someone's");
}

// A file that is not a configuration: the two lines, then a third that names
// the file and what was found in it, for every command that reads one.
TEST_F(CliFiles, AFileThatIsNoConfigurationIsNamedWithWhatWasFoundInIt) {
  const std::string sample = ReadWholeFile(kSample);  // an RT610X (model code 6200) in format 3.2
  ASSERT_EQ(sample.size(), 2048u);
  ASSERT_EQ(Cli({"export", kSample, "listing.csv"}).code, 0);
  std::string unknownModel = sample;
  unknownModel[6] = '\x14';  // model code 5200 (0x1450)
  unknownModel[7] = '\x50';
  std::string newerFormat = sample;
  newerFormat[9] = '\x09';  // format 9.9, as large as 3.2
  newerFormat[11] = '\x09';
  struct Case {
    const char* file;
    std::string contents;  // nothing: written by the test above
    std::string reasonLine;
    std::string found;
  };
  const std::string badImage = "Illegal data (Error code: 02)";
  const std::string notAccepted = "Illegal data (Error code: 01)";
  const Case cases[] = {
      {"empty.cfg", "", badImage, "the file is empty; a configuration is 1024 or 2048 bytes"},
      {"listing.csv", {}, badImage, "no configuration mark at its start; this looks like a CSV listing"},
      {"notes.cfg", "Panel 3 in hall B\r\nbacked up on Monday\r\n", badImage,
       "no configuration mark at its start; this looks like a text file"},
      {"photo.cfg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11), badImage,
       "no configuration mark at its start"},
      {"cut.cfg", sample.substr(0, 20), badImage, "20 bytes, too short for a configuration of 1024 or 2048 bytes"},
      {"short.cfg", sample.substr(0, 2000), badImage,
       "2000 bytes, but a configuration of the RT610X in format 3.2 is 2048 bytes"},
      {"twice.cfg", sample + sample, badImage,
       "more than 2048 bytes, but a configuration of the RT610X in format 3.2 is 2048 bytes"},
      {"unknown.cfg", unknownModel, notAccepted, "unknown model code 5200"},
      {"newer.cfg", newerFormat, notAccepted, "format version 9.9 is not one the RT610X accepts (3.2)"},
  };
  for (const Case& c : cases) {
    if (std::string(c.file) != "listing.csv") WriteWholeFile(File(c.file), c.contents);
    const std::string expected = "Failed to read\n" + c.reasonLine + "\n" + c.file + ": " + c.found + "\n";
    const std::vector<std::vector<std::string>> commands = {
        {"info", c.file},
        {"--port", kNoPort, "download", c.file},
        {"--port", kNoPort, "download", c.file, "--dry-run"},
        {"export", c.file, "out.csv"},
        {"show", c.file},
        {"diff", kSample, c.file},
        {"diff", c.file, kSample},
    };
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const Result r = Cli(args);
      EXPECT_EQ(r.code, 65);
      EXPECT_EQ(r.err, expected);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(File("out.csv")));
}

TEST_F(CliFiles, ForceWritesIntoPipesAndDevicesAndLeavesThemWhatTheyWere) {
  const std::string fifo = File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  ::fcntl(reader.get(), F_SETPIPE_SZ, 1 << 20);  // room for the whole listing
  const Result r = Cli({"--force", "export", kSample, fifo});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Reading completed\nWriting completed\n");
  char head[16] = {};
  EXPECT_EQ(::read(reader.get(), head, 6), 6);
  EXPECT_EQ(std::string(head), "RT610X");
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // A copy of /dev/full: the write fails with the system's reason, the node stays.
  const std::string full = File("full");
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "device nodes need root";
  const Result f = Cli({"--force", "export", kSample, full});
  EXPECT_EQ(f.code, 74);
  EXPECT_EQ(f.err, "Failed to write\nFailed to write file\n" + Reason(full, ENOSPC) + "\n");
  ASSERT_EQ(::lstat(full.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// What a script reads from standard output must arrive: on a full disk
// (/dev/full) every command fails as a write does, rather than ending well.
TEST_F(CliFiles, StandardOutputThatNeverArrivesIsAFailedWrite) {
  std::string changed = ReadWholeFile(kSample);
  changed[122] = static_cast<char>(changed[122] ^ 1);  // the Modbus node address
  WriteWholeFile(File("changed.cfg"), changed);
  const std::vector<std::vector<std::string>> commands = {
      {"show", kSample},
      {"show", kSample, "--json"},
      {"show", kSample, "--csv"},
      {"diff", kSample, kSample},
      {"diff", kSample, File("changed.cfg")},
      {"diff", kSample, kSample, "--json"},
      {"info", kSample},
      {"info", kSample, "--json"},
      {"backups"},
      {"export", kSample, File("listing.csv")},
  };
  const std::string failed =
      "Failed to write\nFailed to write file\n/dev/stdout: " + std::string(std::strerror(ENOSPC)) + "\n";
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    const Result r = CliWritingTo(command, test::ChildStream::Open("/dev/full", O_WRONLY));
    EXPECT_EQ(r.code, 74);
    ASSERT_GE(r.err.size(), failed.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - failed.size()), failed);
  }
  // The listing itself went where it was asked to; only the message was lost.
  EXPECT_EQ(ReadWholeFile(File("listing.csv")).substr(0, 6), "RT610X");
}

// A command whose result is what it prints refuses to start on a closed
// standard output, where the result would be lost; one that writes a file
// still writes it, and only its messages go nowhere.
TEST_F(CliFiles, AClosedStandardOutputIsRefusedForTheResultsItWouldLose) {
  const std::vector<std::vector<std::string>> refused = {
      {"export", kSample, "-"}, {"export", kSample, "/dev/stdout"},
      {"show", kSample},        {"diff", kSample, kSample},
      {"info", kSample},        {"export", kSample, File("a.csv"), "--json"},
  };
  const std::string failed =
      "Failed to write\nFailed to write file\n/dev/stdout: " + std::string(std::strerror(EBADF)) +
      " (standard output is closed)\n";
  for (const std::vector<std::string>& command : refused) {
    SCOPED_TRACE(::testing::PrintToString(command));
    const Result r = CliWritingTo(command, test::ChildStream::Closed());
    EXPECT_EQ(r.code, 74);
    EXPECT_EQ(r.err, failed);
  }
  EXPECT_FALSE(std::filesystem::exists(File("a.csv")));
  const Result written = CliWritingTo({"export", kSample, File("b.csv")}, test::ChildStream::Closed());
  EXPECT_EQ(written.code, 0) << written.err;
  EXPECT_EQ(ReadWholeFile(File("b.csv")).substr(0, 6), "RT610X");
}

// A backup folder that cannot be read is not an empty one: the user about to
// undo a download must not be told there is no backup.
TEST_F(CliFiles, BackupsThatCannotBeListedSayWhy) {
  std::filesystem::create_directories(File("data/krtcfg"));
  WriteWholeFile(File("data/krtcfg/backups"), "a file where the folder would be");
  const Result r = Cli({"backups"});
  EXPECT_EQ(r.code, 66);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "krtcfg-cli: cannot list the backups: " + Reason(File("data/krtcfg/backups"), ENOTDIR) +
                       " (the backup folder cannot be read)\n");
}

// Without HOME (a service, env -i) backups go to the user's home from the
// password database, not to wherever the command was started.
TEST_F(CliFiles, BackupsWithoutHomeAreInTheUsersHome) {
  struct passwd entry {};
  struct passwd* user = nullptr;
  std::string buffer(16384, '\0');
  ASSERT_EQ(::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user), 0);
  ASSERT_NE(user, nullptr);
  test::ChildSpec cli(kCli, {"backups", "--json"}, test::ChildEnvironment({}, {"HOME", "XDG_DATA_HOME"}),
                      dir_.Path().string());
  cli.in = test::ChildStream::ReadFrom("/dev/null");
  const Result r = test::RunChild(std::move(cli), File(".out"), File(".err"));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string folder = std::string(user->pw_dir) + "/.local/share/krtcfg/backups";
  EXPECT_EQ(r.out.rfind("{\"folder\":\"" + folder + "\",", 0), 0u) << r.out;
}

// A parameter name byte that is not Shift-JIS (0xFF) cannot be carried into
// UTF-8: the export says so on standard error and still writes the file.
TEST_F(CliFiles, Utf8ExportSaysWhenADeviceByteWasReplaced) {
  std::string image = ReadWholeFile(kSample);
  image[291] = '\xFF';  // the first parameter name's first byte
  WriteWholeFile(File("odd.cfg"), image);
  const Result utf8 = Cli({"export", "odd.cfg", "utf8.csv", "--encoding", "utf-8"});
  EXPECT_EQ(utf8.code, 0) << utf8.err;
  EXPECT_EQ(utf8.err,
            "krtcfg-cli: some device texts are not Shift-JIS: the UTF-8 file shows U+FFFD in their place "
            "(--encoding sjis keeps their bytes)\n");
  EXPECT_NE(ReadWholeFile(File("utf8.csv")).find("\xEF\xBF\xBD"), std::string::npos);
  const Result sjis = Cli({"export", "odd.cfg", "sjis.csv"});
  EXPECT_EQ(sjis.code, 0) << sjis.err;
  EXPECT_EQ(sjis.err, "");
}

// A program that starts us with a non-blocking pipe (its own end shared)
// and reads slowly: a full pipe is waited for, not a failed write.
TEST_F(CliFiles, ANonBlockingFullPipeIsWaitedFor) {
  const struct {
    std::vector<std::string> args;
    std::string head;
  } cases[] = {
      {{"show", kSample}, "RT610X Configuration\nModel: RT610X  Format Ver.: 3.2  LCD Ver.: 0.0x\n"},
      {{"export", kSample, "-"}, "RT610X Configuration,LCD Ver. 0.0x\r\n\r\nGroup,Item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Fd reader(ends[0]);
    std::optional<Fd> writer;
    writer.emplace(ends[1]);
    ASSERT_EQ(::fcntl(writer->get(), F_SETFL, O_NONBLOCK), 0);
    // Full before the program starts: its first write finds no room.
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n = 0; (n = ::write(writer->get(), filler.data(), filler.size())) > 0;)
      filled += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);

    test::ChildSpec cli(kCli, c.args,
                        test::ChildEnvironment({"XDG_CONFIG_HOME=" + File("config"), "XDG_DATA_HOME=" + File("data")}),
                        dir_.Path().string());
    cli.in = test::ChildStream::ReadFrom("/dev/null");
    cli.out = test::ChildStream::Descriptor(writer->get());
    cli.err = test::ChildStream::WriteTo(File(".err"));
    test::ChildProcess child(cli);
    ASSERT_TRUE(child.Started());
    writer.reset();  // the program's copy is the last writer: when it ends, the pipe does
    std::string received;
    char buffer[65536];
    for (ssize_t n = 0; (n = ::read(reader.get(), buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << std::strerror(errno);
      received.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(child.Wait(), 0) << ReadWholeFile(File(".err"));
    ASSERT_GT(received.size(), filled);
    const std::string data = received.substr(filled);
    EXPECT_EQ(data.substr(0, c.head.size()), c.head);
    // All of it, as it arrives in a file.
    EXPECT_EQ(data.size(), Cli(c.args).out.size());
  }
}

TEST_F(CliFiles, OutputsAreCheckedBeforeTheDeviceExchange) {
  std::filesystem::create_directory(File("folder"));
  struct Case {
    std::vector<std::string> args;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {{"--port", kNoPort, "upload", "missing/a.cfg"}, "missing/a.cfg", ENOENT},
      {{"--port", kNoPort, "upload", "folder"}, "folder", EISDIR},
      {{"--port", kNoPort, "trend", "missing/a.csv"}, "missing/a.csv", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, 73);
    EXPECT_EQ(r.err, "Failed to write\nFailed to open file\n" + Reason(c.path, c.error) + "\n");
  }
}

TEST_F(CliFiles, HardLinkedAndReadOnlyFilesNeedForceAndTheToolSaysWhy) {
  WriteWholeFile(File("a.csv"), "old");
  ASSERT_EQ(::link(File("a.csv").c_str(), File("b.csv").c_str()), 0);
  WriteWholeFile(File("ro.csv"), "old");
  ASSERT_EQ(::chmod(File("ro.csv").c_str(), 0444), 0);
  const Result linked = Cli({"export", kSample, "a.csv"});
  EXPECT_EQ(linked.code, 73);
  EXPECT_NE(linked.err.find("--force is needed: a.csv has 2 hard links"), std::string::npos) << linked.err;
  const Result readOnly = Cli({"export", kSample, "ro.csv"});
  EXPECT_EQ(readOnly.code, 73);
  EXPECT_NE(readOnly.err.find("--force is needed: ro.csv is read-only"), std::string::npos) << readOnly.err;
  EXPECT_EQ(ReadWholeFile(File("a.csv")), "old");
  EXPECT_EQ(ReadWholeFile(File("ro.csv")), "old");
  const Result forced = Cli({"--force", "export", kSample, "ro.csv"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  struct stat info {};
  ASSERT_EQ(::stat(File("ro.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST_F(CliFiles, DashIsTheStandardStreams) {
  const Fd sample(::open(kSample.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(sample.get(), 0);
  const Result info = Cli({"info", "-"}, sample.get());
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("Device Model : RT610X\n"), std::string::npos) << info.out;

  ASSERT_EQ(::lseek(sample.get(), 0, SEEK_SET), 0);
  const Result csv = Cli({"export", "-", "-"}, sample.get());
  EXPECT_EQ(csv.code, 0) << csv.err;
  // The listing on standard output, the messages on standard error.
  EXPECT_EQ(csv.out.rfind("RT610X Configuration,LCD Ver. 0.0x\r\n", 0), 0u) << csv.out.substr(0, 80);
  EXPECT_EQ(csv.err, "Reading completed\nWriting completed\n");
  EXPECT_FALSE(std::filesystem::exists(File("-")));

  // Upload and download with "-" reach the port (and fail there), not a file named "-".
  const Result up = Cli({"--port", kNoPort, "upload", "-"});
  EXPECT_EQ(up.code, 69) << up.err;
  EXPECT_FALSE(std::filesystem::exists(File("-")));
}

// Ctrl-C (and a SIGTERM) while reading a slow pipe end the command at once.
TEST_F(CliFiles, SignalsEndACommandReadingASlowPipe) {
  struct Case {
    int signal;
    int code;
  };
  const std::string sample = ReadWholeFile(kSample);
  const std::string fifo = File("slow.cfg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
    SCOPED_TRACE(c.signal);
    // Read and write, so that opening it does not wait for the program.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const Result r = Cli({"export", fifo, "out.csv"}, -1, [&](pid_t pid) {
      // The first part of the file; once the program has taken it, it is reading.
      ASSERT_EQ(::write(writer, sample.data(), 100), 100);
      int waiting = 1;
      siginfo_t ended{};
      while (waiting > 0 && ::ioctl(writer, FIONREAD, &waiting) == 0) {
        ended.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
          break;  // it ended without reading
        ::sched_yield();
      }
      ::kill(pid, c.signal);
      // Unless the signal ends it, the program reads the rest and writes the listing.
      (void)!::write(writer, sample.data() + 100, sample.size() - 100);
      ::close(writer);
    });
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.find("Writing completed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(File("out.csv")));
  }
}

// The settings file as Windows editors and careless hands leave it.
TEST_F(CliFiles, SettingsWithAByteOrderMarkOrTooLarge) {
  const std::string settings = File("config/VOLANTEC/RTCFG/KRTCFG.conf");
  std::filesystem::create_directories(File("config/VOLANTEC/RTCFG"));
  WriteWholeFile(settings, "\xEF\xBB\xBF[RTCFG]\r\nCOM=7\r\n");
  const Result ports = Cli({"ports"});
  EXPECT_NE(ports.out.find("* the port in use (COM7)"), std::string::npos) << ports.out;
  const Result set = Cli({"set-port", "3"});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(ReadWholeFile(settings), "\xEF\xBB\xBF[RTCFG]\nCOM=3\n");

  const std::string big = "[RTCFG]\nCOM=7\n" + std::string(std::size_t{1} << 20, ';');
  WriteWholeFile(settings, big);
  const Result refused = Cli({"set-port", "4"});
  EXPECT_EQ(refused.code, 73);
  EXPECT_EQ(refused.err,
            "krtcfg-cli: the settings file " + settings + " is too large (over 1 MiB); it is left as it is\n");
  EXPECT_EQ(ReadWholeFile(settings), big);
}

// `ports` reads the settings file a fixed number of times, however long its
// port map: the cost grows with the file, not with its square.
TEST_F(CliFiles, PortsReadsTheSettingsFileOnce) {
  const std::string settings = File("config/VOLANTEC/RTCFG/KRTCFG.conf");
  std::filesystem::create_directories(File("config/VOLANTEC/RTCFG"));
  std::string text = "[RTCFG]\nCOM=1\n[PortMap]\n";
  constexpr int kEntries = 300;
  for (int n = 21; n < 21 + kEntries; ++n) text += "COM" + std::to_string(n) + "=/dev/null\n";
  WriteWholeFile(settings, text);
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // Closes between the opens keep the system from merging them into one event.
  ASSERT_GE(::inotify_add_watch(watch, settings.c_str(), IN_OPEN | IN_CLOSE), 0);
  const Result ports = Cli({"ports"});
  EXPECT_EQ(ports.code, 0) << ports.err;
  EXPECT_NE(ports.out.find("/dev/null"), std::string::npos);
  int opens = 0;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // The port in use, the discovery and the table: three reads, not one per entry.
  EXPECT_LE(opens, 3);
}

}  // namespace
}  // namespace krt::cli
