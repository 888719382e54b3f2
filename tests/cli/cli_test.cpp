// krtcfg-cli run in-process: argument parsing, messages and exit codes, with
// a scripted device on a fake port.

#include "cli/cli.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "image/image_layout.hpp"
#include "link/port_map.hpp"
#include "support/fake_port.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace krt::cli {
namespace {

// Under "no answer from the device on ...": what to check, and where the ports are listed.
const std::string kSilentHints =
    "Check that the device is switched on and connected to this port, and check the cable or USB adapter.\n"
    "See 'krtcfg-cli ports' for the ports present.\n";

using test::MakeImage;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Overwrites every byte from index 32 to the end with i * factor + offset, cut to 8 bits, and
// leaves the first 32 bytes as MakeImage made them. For example, factor 7 and offset 200 give 32 *
// 7 + 200 = 424 at index 32, which is stored as 168. The two patterns used in the verify test, (7,
// 200) and (13, 5), never agree on any byte: 7i + 200 and 13i + 5 are equal mod 256 only if 6i ≡
// 195, and an even number cannot match an odd one.
Bytes Patterned(Bytes image, int factor, int offset) {
  for (std::size_t i = 32; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * factor + offset);
  return image;
}

// Copies each byte into one char unchanged, so an image can go through WriteWholeFile and be
// compared with ReadWholeFile text byte for byte.
std::string AsText(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A time in local time as backups are named after it.
std::string LocalStamp(std::time_t time) {
  // localtime_r fills this caller-owned struct instead of a shared static one, and it applies the
  // machine's time zone, so the expected backup names follow the same clock as the tool.
  std::tm local{};
  localtime_r(&time, &local);
  char text[32] = {};
  // The format always gives 15 characters, "YYYYMMDD_HHMMSS", so the 32-byte buffer never
  // truncates and strftime never returns 0 here.
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

// Exit code, standard output and standard error of one in-process run, compared whole or by prefix
// in the tests.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// Each test gets a fresh temporary folder that holds the settings file, the sysfs and /dev roots,
// and the output and backup folders. Nothing outside that folder is read or written, apart from
// the fake port.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    // Empty sysfs and dev trees mean discovery finds no adapters, so each port number falls back
    // to its default dev/ttyS(N-1) entry unless a test plugs one in.
    std::filesystem::create_directories(dir_.Path() / "sys/class/tty");
    std::filesystem::create_directories(dir_.Path() / "dev");
    // A 2048-byte image that the Info test shows as model RT610X, format 3.2. Later tests use it
    // as a valid input and as the file that gets downloaded.
    WriteWholeFile(File("RT610X.cfg"), AsText(MakeImage(6200, 3, 2, 2048, 1, 25)));
  }

  // Points every outside dependency of RunCli into the fixture and returns what the run produced.
  // The fields are read at each call, so a test can change them between runs.
  Result Run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment env;
    env.out = &out;
    env.err = &err;
    env.port = &port_;
    env.settings_path = File("KRTCFG.conf");
    env.discovery.sysfs_root = File("sys");
    env.discovery.dev_root = File("dev");
    env.cancel = &cancel_;
    env.cancel_again = &cancel_again_;
    // Both lookups capture this and read the fields when the CLI calls them, so a test that
    // changes device_group_ or membership_ affects the next Run.
    env.device_group = [this](const std::string&) { return device_group_; };
    env.group_membership = [this](const std::string&) { return membership_; };
    env.output_folder = dir_.Path().string();
    env.backup_folder = File("backups");
    env.now = [this] { return now_; };
    // Copied by value here, so show_progress_ must be set before Run is called.
    env.show_progress = show_progress_;
    env.progress_sink = [this](std::string_view text) { progress_.emplace_back(text); };
    // RunCli returns the exit code instead of exiting the process, so one test can run several
    // commands in a row.
    const int code = RunCli(args, env);
    return {code, out.str(), err.str()};
  }

  // Gives the full path of a name inside the temporary folder. File("") gives the folder itself,
  // which the EISDIR case in FileFailures relies on.
  std::string File(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
  test::FakePort port_;
  // Zero means no Ctrl-C. Tests store a nonzero value, SIGINT in one test, to stand for the first
  // and the second interrupt.
  link::CancelFlag cancel_{0};
  link::CancelFlag cancel_again_{0};
  // 2012-03-07 14:38:26 UTC: backups are named after it in local time.
  std::time_t now_ = 1331131106;
  // The group that the CLI is told owns the device file. An empty string is the "group unknown"
  // case in the permission-hint test.
  std::string device_group_ = "dialout";
  // The default, not a member, makes every permission failure carry the full dialout hint unless a
  // test changes it.
  link::GroupMembership membership_ = link::GroupMembership::kNotMember;
  // Progress lines as a terminal would get them, when asked for.
  bool show_progress_ = false;
  // Every text the CLI passes to its progress sink, in order, including the line-clearing escapes.
  std::vector<std::string> progress_;
};

// Each malformed command line must exit with 64, print nothing on standard output, name the
// problem on the first line of standard error, and point to --help.
TEST_F(CliTest, UsageErrors) {
  WriteWholeFile(File("exists.cfg"), "x");
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // The cases cover options placed before and after the command, bundled short flags that are
  // parsed one letter at a time (-fx, -fp), the --port=value form with an empty value, and a port
  // number too large to parse ('99999999999').
  const Case cases[] = {
      {{}, "krtcfg-cli: no command given"},
      {{"frobnicate"}, "krtcfg-cli: unknown command 'frobnicate'"},
      {{"upload"}, "krtcfg-cli: missing argument: upload OUT.cfg"},
      {{"upload", "a.cfg", "b.cfg"}, "krtcfg-cli: too many arguments: upload OUT.cfg"},
      {{"export", "a.cfg"}, "krtcfg-cli: missing argument: export IN.cfg OUT.csv"},
      {{"trend", "a.csv", "b.csv"}, "krtcfg-cli: too many arguments: trend [OUT.csv]"},
      {{"ports", "extra"}, "krtcfg-cli: too many arguments: ports"},
      {{"--bogus", "ports"}, "krtcfg-cli: unknown option --bogus"},
      {{"info", "x.cfg", "--verify"}, "krtcfg-cli: --verify does not apply to info"},
      {{"-fx", "upload", "x.cfg"}, "krtcfg-cli: unknown option -x in -fx"},
      {{"upload", "x.cfg", "-fp"}, "krtcfg-cli: --port needs a port number or a device path"},
      {{"-q", "-v", "upload", "x.cfg"}, "krtcfg-cli: -q and -v do not go together"},
      {{"--port", "COM0", "upload", "x.cfg"}, "krtcfg-cli: --port needs a port number of 1 or more, or a device path"},
      {{"download", "x.cfg", "--force"}, "krtcfg-cli: --force does not apply to download"},
      {{"upload", "x.cfg", "--dry-run"}, "krtcfg-cli: --dry-run applies to download only"},
      {{"diff", "a.cfg", "b.cfg", "--no-backup"}, "krtcfg-cli: --no-backup applies to download only"},
      {{"backups", "--allow-other-model"}, "krtcfg-cli: --allow-other-model applies to download only"},
      {{"download", "x.cfg", "--verify", "--no-verify"}, "krtcfg-cli: --verify and --no-verify do not go together"},
      {{"backups", "extra"}, "krtcfg-cli: too many arguments: backups"},
      {{"upload", "x.cfg", "--port"}, "krtcfg-cli: --port needs a port number or a device path"},
      {{"--port=", "upload", "x.cfg"}, "krtcfg-cli: --port needs a port number or a device path"},
      {{"--port", "0", "upload", "x.cfg"}, "krtcfg-cli: --port needs a port number of 1 or more, or a device path"},
      {{"set-port", "abc"}, "krtcfg-cli: set-port needs a port number of 1 or more, not 'abc'"},
      {{"set-port", "0"}, "krtcfg-cli: set-port needs a port number of 1 or more, not '0'"},
      {{"set-port", "99999999999"}, "krtcfg-cli: set-port needs a port number of 1 or more, not '99999999999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    // 64 is the code every usage error shares, whatever the command.
    EXPECT_EQ(r.code, 64);
    EXPECT_EQ(r.out, "");
    // find returns npos when there is no newline, and substr then takes the whole string, so a
    // one-line message is compared whole.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_NE(r.err.find("Try 'krtcfg-cli --help'"), std::string::npos);
  }
  // Parsing fails before any command runs, so no case opens the port.
  EXPECT_EQ(port_.open_calls, 0);
  // None of the rejected set-port numbers may persist a port or create the settings file.
  EXPECT_FALSE(std::filesystem::exists(File("KRTCFG.conf")));
}

// Help goes to standard output with exit 0. Each listed command, option, example and the default
// backup folder must appear somewhere in it, in any order.
TEST_F(CliTest, HelpAndVersion) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"upload OUT.cfg",
                           "download IN.cfg",
                           "info SOURCE",
                           "ports",
                           "set-port N",
                           "export IN.cfg OUT.csv",
                           "trend [OUT.csv]",
                           "--port",
                           "--force",
                           "--verify",
                           "--json",
                           "krtcfg-cli upload plant-a.cfg",
                           "krtcfg-cli info plant-a.cfg --json",
                           "krtcfg-cli --port 3 info device",
                           "krtcfg-cli set-port 3",
                           "krtcfg-cli export plant-a.cfg plant-a.csv",
                           "krtcfg-cli trend",
                           "backups",
                           "--dry-run",
                           "--no-backup",
                           "--no-verify",
                           "--allow-other-model",
                           "~/.local/share/krtcfg/backups"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // -h after a command, and the help command, give exactly the same text as --help.
  EXPECT_EQ(Run({"upload", "-h"}).out, help.out);
  EXPECT_EQ(Run({"help"}).out, help.out);

  const Result version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "krtcfg-cli 1.80.02\n");
}

// Input errors exit 66 when the file cannot be opened and 65 when its contents are rejected.
// Output that already exists or cannot be created exits 73. Each message starts with the "Failed
// to read/write" line and the reason line.
TEST_F(CliTest, FileFailures) {
  WriteWholeFile(File("empty.cfg"), "");
  WriteWholeFile(File("unknown.cfg"), AsText(MakeImage(5200, 3, 2, 2048)));
  WriteWholeFile(File("exists.csv"), "mine");
  WriteWholeFile(File("exists.cfg"), "mine");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  // Under the two lines, a third names the file and the system's reason.
  const std::string missing = File("missing.cfg") + ": " + std::strerror(ENOENT) + "\n";
  const Case cases[] = {
      {{"info", File("missing.cfg")}, 66, "", "Failed to read\nFailed to open file\n" + missing},
      {{"info", File("")},
       66,
       "",
       "Failed to read\nFailed to open file\n" + File("") + ": " + std::strerror(EISDIR) +
           " (only a file or a pipe is read)\n"},
      {{"info", File("empty.cfg")},
       65,
       "",
       "Failed to read\nIllegal data (Error code: 02)\n" + File("empty.cfg") +
           ": the file is empty; a configuration is 1024 or 2048 bytes\n"},
      {{"info", File("unknown.cfg")},
       65,
       "",
       "Failed to read\nIllegal data (Error code: 01)\n" + File("unknown.cfg") + ": unknown model code 5200\n"},
      {{"download", File("missing.cfg")}, 66, "", "Failed to read\nFailed to open file\n" + missing},
      {{"export", File("missing.cfg"), File("out.csv")}, 66, "", "Failed to read\nFailed to open file\n" + missing},
      {{"export", File("RT610X.cfg"), File("exists.csv")},
       73,
       "",
       "krtcfg-cli: " + File("exists.csv") + " exists; add --force to replace it\n"},
      {{"upload", File("exists.cfg")},
       73,
       "",
       "krtcfg-cli: " + File("exists.cfg") + " exists; add --force to replace it\n"},
      {{"trend", File("exists.csv")},
       73,
       "",
       "krtcfg-cli: " + File("exists.csv") + " exists; add --force to replace it\n"},
      // The output is checked before anything is read or exchanged.
      {{"export", File("RT610X.cfg"), File("missing/out.csv")},
       73,
       "",
       "Failed to write\nFailed to open file\n" + File("missing/out.csv") + ": " + std::strerror(ENOENT) + "\n"},
  };
  // The whole of stdout and stderr is compared, so any extra line in a message fails the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Neither existing file is replaced when --force is left out.
  EXPECT_EQ(ReadWholeFile(File("exists.csv")), "mine");
  EXPECT_EQ(ReadWholeFile(File("exists.cfg")), "mine");
  EXPECT_EQ(port_.open_calls, 0);  // no device was asked before the files were in order
}

// Plain info prints five "Label : value" lines. With --json the same facts become one object on
// one line, with the model index and code added.
TEST_F(CliTest, Info) {
  const Result text = Run({"info", File("RT610X.cfg")});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "File : " + File("RT610X.cfg") +
                          "\nDevice Model : RT610X\nFormat Ver. : 3.2\nLCD Ver. : 1.2x\nStored size : 2048 bytes\n");

  // Quotes in the file name check JSON escaping: each " must come out as \" inside the "file"
  // string.
  WriteWholeFile(File("KRT610 \"old\".cfg"), AsText(MakeImage(200, 1, 0, 1024, 7, 77)));
  const Result json = Run({"--json", "info", File("KRT610 \"old\".cfg")});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\"file\":\"" + File("KRT610 \\\"old\\\".cfg") +
                          "\",\"model\":\"KRT610\",\"model_index\":1,\"model_code\":200,\"format_version\":\"1.0\","
                          "\"lcd_version\":\"1.0x\",\"stored_size\":1024}\n");
}

// Export reports the read and the write on stdout. The CSV uses CRLF line ends, with a title line,
// a blank line and the column header, and only that part is checked.
TEST_F(CliTest, ExportWritesTheListing) {
  const Result r = Run({"export", File("RT610X.cfg"), File("RT610X.csv")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Reading completed\nWriting completed\n");
  const std::string csv = ReadWholeFile(File("RT610X.csv"));
  const std::string header = "RT610X Configuration,LCD Ver. 1.2x\r\n\r\nGroup,Item,Data\r\n";
  EXPECT_EQ(csv.substr(0, header.size()), header);
  WriteWholeFile(File("old.csv"), "old");
  // With --force an existing output file is replaced by the same listing as a fresh export.
  EXPECT_EQ(Run({"export", File("RT610X.cfg"), File("old.csv"), "--force"}).code, 0);
  EXPECT_EQ(ReadWholeFile(File("old.csv")), csv);
}

TEST_F(CliTest, SetPortAndTheMap) {
  // An empty file serves as the device that COM4 is mapped to.
  WriteWholeFile(File("sim-link"), "");
  {
    // The block ends the store's lifetime before Run reads the same settings file.
    SettingsStore settings(File("KRTCFG.conf"));
    settings.SetString(link::kPortMapSection, "COM4", File("sim-link"));
  }
  const Result set = Run({"set-port", "4"});
  EXPECT_EQ(set.code, 0);
  // A mapped number is shown with the device path from [PortMap].
  EXPECT_EQ(set.out, "Port: COM4 (" + File("sim-link") + ")\n");
  EXPECT_EQ(set.err, "");

  // A number with no device behind it is taken, and said to be absent.
  const Result absent = Run({"set-port", "9"});
  EXPECT_EQ(absent.code, 0);
  // An unmapped number falls back to dev/ttyS(N-1), so COM9 becomes ttyS8. That file does not
  // exist, hence "not present".
  EXPECT_EQ(absent.out, "Port: COM9 (" + File("dev") + "/ttyS8, not present)\n");
  EXPECT_EQ(absent.err,
            "krtcfg-cli: COM9 has no device on this machine now; 'krtcfg-cli ports' lists the ports "
            "present, and a line COM9=/dev/... in [PortMap] of " +
                File("KRTCFG.conf") + " maps the number to any device\n");
  // The number is persisted even though its device is absent. The warning goes to stderr while the
  // exit code stays 0.
  EXPECT_EQ(ReadPersistedPort(SettingsStore(File("KRTCFG.conf"))), 9);
  ASSERT_EQ(Run({"set-port", "4"}).code, 0);
  EXPECT_EQ(ReadPersistedPort(SettingsStore(File("KRTCFG.conf"))), 4);

  // Without --port the persisted number is used, through the map.
  port_.FailOpen("no device here", link::PortFailure::kNotFound);
  // No --port is given, so the persisted 4 is used and resolved through the [PortMap] entry.
  Run({"upload", File("a.cfg")});
  EXPECT_EQ(port_.opened_device, File("sim-link"));
  Run({"--port", "7", "upload", File("a.cfg")});
  EXPECT_EQ(port_.opened_device, File("dev") + "/ttyS6");
  // A bare device name is looked up under the dev root. An absolute path, as on the next run, is
  // used unchanged.
  Run({"--port", "ttyUSB0", "upload", File("a.cfg")});
  EXPECT_EQ(port_.opened_device, File("dev") + "/ttyUSB0");
  Run({"--port=/dev/pts/9", "upload", File("a.cfg")});
  EXPECT_EQ(port_.opened_device, "/dev/pts/9");

  const Result ports = Run({"ports"});
  EXPECT_EQ(ports.code, 0);
  std::istringstream lines(ports.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // 20 numbered port lines plus one closing legend line.
  ASSERT_EQ(all.size(), 21u);
  const std::string label4 = "COM4: (" + File("sim-link") + ")";
  // Labels are padded to the longest label plus two spaces. "COM1:" is 5 characters, so COM1 gets
  // label4.size() + 2 - 5 spaces. Lines for ports not in use start with two spaces, and the port
  // in use starts with "* ".
  EXPECT_EQ(all[0], "  COM1:" + std::string(label4.size() + 2 - 5, ' ') + File("dev") + "/ttyS0");
  EXPECT_EQ(all[3], "* " + label4 + "  " + File("sim-link"));
  EXPECT_EQ(all[20], "* the port in use (COM4); settings: " + File("KRTCFG.conf"));
}

// On a virtual machine ttyS0 is often the console: until a port is chosen,
// the tool says which one it uses and how to choose another.
// `ports` keeps the number it gives a new adapter, and leaves the settings
// file alone when every device already has its number.
TEST_F(CliTest, PortsWritesTheSettingsOnlyForANewDevice) {
  namespace fs = std::filesystem;
  const fs::path sys = File("sys");
  const fs::path dev = File("dev");
  // An adapter as sysfs shows it: the tty below its USB device.
  auto plug = [&](const std::string& name, const std::string& usbPort, const std::string& byId) {
    const fs::path usb = sys / "devices/usb1" / usbPort;
    fs::create_directories(usb / "tty" / name);
    WriteWholeFile((usb / "product").string(), "Board\n");
    fs::create_directory_symlink(usb, usb / "tty" / name / "device");
    fs::create_directory_symlink(usb / "tty" / name, sys / "class/tty" / name);
    WriteWholeFile((dev / name).string(), "");
    if (!byId.empty()) {
      fs::create_directories(dev / "serial/by-id");
      fs::create_symlink("../../" + name, dev / "serial/by-id" / byId);
    }
  };
  // The inode of the settings file. A file replaced by a new one gets a new inode, so an unchanged
  // inode shows no rewrite even when the text would have been the same.
  auto fileId = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(File("KRTCFG.conf").c_str(), &info), 0);
    return info.st_ino;
  };
  const std::string byId = File("dev") + "/serial/by-id/usb-Board_1-if00";
  // The adapter's by-id link, not its ttyACM0 path, is what gets stored for COM1.
  const std::string first = "[PortMap]\nCOM1=" + byId + "\n";

  plug("ttyACM0", "1-1", "usb-Board_1-if00");
  ASSERT_EQ(Run({"ports"}).code, 0);
  EXPECT_EQ(ReadWholeFile(File("KRTCFG.conf")), first);

  // Known devices only: the file is not written again (a write replaces it).
  const auto before = fileId();
  const Result again = Run({"ports"});
  EXPECT_EQ(again.code, 0);
  // The friendly name comes from the product file written by plug ("Board").
  EXPECT_NE(again.out.find("COM1:Board (" + File("dev") + "/ttyACM0)"), std::string::npos);
  EXPECT_EQ(fileId(), before);
  EXPECT_EQ(ReadWholeFile(File("KRTCFG.conf")), first);

  // Another adapter, without a stable name: numbered and kept by its path.
  plug("ttyACM1", "1-2", "");
  ASSERT_EQ(Run({"ports"}).code, 0);
  EXPECT_EQ(ReadWholeFile(File("KRTCFG.conf")), first + "COM2=" + File("dev") + "/ttyACM1\n");
  EXPECT_NE(fileId(), before);
}

// The notice about the default port appears only when the command uses a port, nothing has been
// persisted, no --port is given and -q is absent.
TEST_F(CliTest, DefaultOnBoardPortIsNamed) {
  const std::string notice = "krtcfg-cli: no port chosen yet, using COM1 (" + File("dev") +
                             "/ttyS0, the on-board serial port); choose another with --port N|PATH or 'krtcfg-cli "
                             "set-port N' (see 'krtcfg-cli ports')\n";
  // The open fails, so the run ends right after the notice and the open attempt.
  port_.FailOpen("no device here", link::PortFailure::kNotFound);
  const Result first = Run({"upload", File("a.cfg")});
  EXPECT_EQ(port_.opened_device, File("dev") + "/ttyS0");
  // The notice is the first thing on stderr, ahead of the port failure text.
  EXPECT_EQ(first.err.substr(0, notice.size()), notice);

  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // Each case removes one condition for the notice: quiet output, an explicit port (even COM1
  // itself), or a command that never opens a port.
  const Case silent[] = {
      {"quiet", {"-q", "upload", File("a.cfg")}},
      {"port given", {"--port", "1", "upload", File("a.cfg")}},
      {"file only", {"info", File("RT610X.cfg")}},
  };
  for (const Case& c : silent) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.args).err.find("no port chosen"), std::string::npos);
  }
  // Once any port has been persisted, the notice stays away even though COM1 is still the port
  // used.
  ASSERT_EQ(Run({"set-port", "1"}).code, 0);
  EXPECT_EQ(Run({"upload", File("a.cfg")}).err.find("no port chosen"), std::string::npos);
}

TEST_F(CliTest, PortsAsJson) {
  // The name holds a quote, a tab, a valid two-byte UTF-8 sequence and a lone 0xFF byte, which is
  // not valid UTF-8.
  const std::string odd = File("sim \"x\"\t\xC3\xA9\xFF");
  WriteWholeFile(odd, "");
  {
    SettingsStore settings(File("KRTCFG.conf"));
    settings.SetString(link::kPortMapSection, "COM2", odd);
  }
  const std::string oddJson = File("sim \\\"x\\\"\\t\xC3\xA9\\u00ff");
  // port_in_use is 1 because no port has been persisted in this test.
  std::string expected = "{\"port_in_use\":1,\"settings_file\":\"" + File("KRTCFG.conf") + "\",\"ports\":[";
  // Absent ports carry an empty friendly name and their default dev/ttyS(n-1) path, so port n = 5
  // shows ttyS4.
  for (int n = 1; n <= 20; ++n) {
    if (n > 1) expected += ",";
    const std::string number = std::to_string(n);
    // COM2 is mapped and present. With no product name, its friendly name is just " (path)", with
    // a leading space.
    if (n == 2) {
      expected.append("{\"number\":2,\"label\":\"COM2: (").append(oddJson);
      expected.append(")\",\"present\":true,\"friendly_name\":\" (").append(oddJson);
      expected.append(")\",\"device\":\"").append(oddJson).append("\"}");
    } else {
      expected.append("{\"number\":").append(number).append(",\"label\":\"COM").append(number);
      expected.append(":\",\"present\":false,\"friendly_name\":\"\",\"device\":\"").append(File("dev"));
      expected.append("/ttyS").append(std::to_string(n - 1)).append("\"}");
    }
  }
  expected += "]}\n";
  const Result r = Run({"ports", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, expected);
}

// Both port failures exit 69 with nothing on stdout, and leave no output file behind.
TEST_F(CliTest, PortFailures) {
  struct Case {
    const char* name;
    link::PortFailure failure;
    std::string err;
  };
  const std::string path = File("dev") + "/ttyUSB0";
  const Case cases[] = {
      {"no such device", link::PortFailure::kNotFound,
       "Failed to read\nFailed to initialize COM port\n" + path + ": no such device\n" +
           "See 'krtcfg-cli ports' for the ports present.\n"},
      {"no permission", link::PortFailure::kPermission,
       "Failed to read\nFailed to initialize COM port\n" + path + ": permission denied\n" +
           "Hint: only members of the group \"dialout\" may open " + path + ", and you are not one.\n" +
           "Add yourself with: sudo usermod -aG dialout $USER   then log out and in again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FailOpen takes the failure kind and the text it carries; the kind decides which hint the CLI
    // adds.
    port_.FailOpen(path + (c.failure == link::PortFailure::kNotFound ? ": no such device" : ": permission denied"),
                   c.failure);
    const Result r = Run({"--port", path, "upload", File("out.cfg")});
    EXPECT_EQ(r.code, 69);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(File("out.cfg")));
  }
  // The short-trend upload reports it from its own table.
  const Result trend = Run({"--port", File("dev") + "/ttyACM3", "trend"});
  EXPECT_EQ(trend.code, 69);
  // The first 44 characters are "Failed to read\n" (15) plus "Failed to initialize COM port" (29).
  EXPECT_EQ(trend.err.substr(0, 44), "Failed to read\nFailed to initialize COM port");
}

// Adds a scripted device that answers on the fixture's fake port. Tests set its fields before Run.
class CliDeviceTest : public CliTest {
 protected:
  // Base members are built before derived ones, so port_ exists when device_ attaches to it.
  CliDeviceTest() : device_(port_) {}
  test::FakeDevice device_;
};

TEST_F(CliDeviceTest, UploadWritesTheDevicesImage) {
  // Type code 40 is the one these tests use for a device that takes both directions.
  // DeviceFailures shows that 30 is refused for a download and 10 has no short trend.
  device_.type_code = 40;
  device_.config = MakeImage(6200, 3, 2, 2048, 2, 35);
  const Result r = Run({"--port", "/dev/fake", "upload", File("up.cfg")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Reading completed\nWriting completed\n");
  EXPECT_EQ(r.err, "");
  // The file written is the device's image byte for byte.
  EXPECT_TRUE(ReadWholeFile(File("up.cfg")) == AsText(device_.config));
  // The port is closed again after a successful upload.
  EXPECT_FALSE(port_.IsOpen());
}

// Device-side errors exit 76. A refused type or a silent device exits 75, and a device without
// short trend exits 65. On download, "Reading completed" refers to the local file, which is read
// before the device is asked.
TEST_F(CliDeviceTest, DeviceFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int type_code;
    int error_after_download;
    bool silent;
    int code;
    std::string out;
    std::string err;
  };
  // The error number is shown zero-padded to two digits (05), and a larger one in full (123).
  const Case cases[] = {
      {"device error 5",
       {"download", File("RT610X.cfg"), "--no-backup"},
       40,
       5,
       false,
       76,
       "Reading completed\n",
       "Failed to write\nDevice error (Error code: 05)\n"},
      {"device error 123",
       {"download", File("RT610X.cfg"), "--no-backup"},
       40,
       123,
       false,
       76,
       "Reading completed\n",
       "Failed to write\nDevice error (Error code: 123)\n"},
      {"type code refused for a download",
       {"download", File("RT610X.cfg"), "--no-backup"},
       30,
       0,
       false,
       75,
       "Reading completed\n",
       "Failed to write\nFailed to communicate\nthe device on /dev/fake does not take a configuration download\n"},
      {"silent device, upload",
       {"upload", File("s.cfg")},
       40,
       0,
       true,
       75,
       "",
       "Failed to read\nFailed to communicate\nno answer from the device on /dev/fake\n" + kSilentHints},
      {"silent device, download",
       {"download", File("RT610X.cfg")},
       40,
       0,
       true,
       75,
       "Reading completed\n",
       "Failed to write\nFailed to communicate\nno answer from the device on /dev/fake\n" + kSilentHints},
      {"device without short trend", {"trend"}, 10, 0, false, 65, "", "Failed to read\nUnsupported device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.type_code = c.type_code;
    device_.error_after_download = c.error_after_download;
    device_.silent = c.silent;
    // Reset on every case so an earlier case cannot leave the device holding another image.
    device_.config = MakeImage(6200, 3, 2, 2048);
    std::vector<std::string> args = {"--port", "/dev/fake"};
    // Every case talks to the fake port named /dev/fake, placed before the command's own
    // arguments.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The port is released on every failure path, not only on success.
    EXPECT_FALSE(port_.IsOpen());
  }
  // The silent upload must not leave a partial output file.
  EXPECT_FALSE(std::filesystem::exists(File("s.cfg")));
}

TEST_F(CliDeviceTest, TwoDownloadsInOneSecondKeepTwoBackupsListedNewestFirst) {
  device_.type_code = 40;
  device_.config = MakeImage(6200, 3, 2, 2048, 1, 25);
  // now_ does not change between the two runs, so both backups share one stamp and the second gets
  // a "-2" suffix.
  const std::string stamp = LocalStamp(now_);
  const std::string first = File("backups/RT610X_" + stamp + ".cfg");
  const std::string second = File("backups/RT610X_" + stamp + "-2.cfg");
  for (const std::string& backup : {first, second}) {
    const Result r = Run({"--port", "/dev/fake", "download", File("RT610X.cfg")});
    EXPECT_EQ(r.code, 0) << r.err;
    // A download backs up the device's image and verifies it by default, so "Verified" appears
    // although --verify is not given.
    EXPECT_EQ(r.out, "Reading completed\nWriting completed\nBackup: " + backup +
                         "\nVerified: the device holds the settings sent\n");
    // The device's image at its stored size, byte for byte.
    EXPECT_EQ(ReadWholeFile(backup), AsText(device_.config));
  }
  const Result list = Run({"backups", "--json"});
  EXPECT_EQ(list.code, 0);
  // Slices "YYYYMMDD_HHMMSS" at 0, 4 and 6, then at 9, 11 and 13, skipping the underscore at 8,
  // into "YYYY-MM-DD HH:MM:SS".
  const std::string time = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
  // The newest comes first: the "-2" backup is listed before the first one, even though both carry
  // the same time.
  EXPECT_EQ(list.out, "{\"folder\":\"" + File("backups") + "\",\"backups\":[{\"time\":\"" + time +
                          "\",\"model\":\"RT610X\",\"path\":\"" + second + "\"},{\"time\":\"" + time +
                          "\",\"model\":\"RT610X\",\"path\":\"" + first + "\"}]}\n");
}

TEST_F(CliDeviceTest, VerifyNamesTheDifferingRows) {
  // This device takes the download but keeps answering with its old image.
  device_.type_code = 40;
  // The device's image and the file sent differ in every byte from index 32 onward (see
  // Patterned), so the read-back must differ.
  device_.config = Patterned(MakeImage(6200, 3, 2, 2048), 7, 200);
  WriteWholeFile(File("own.cfg"), AsText(Patterned(MakeImage(6200, 3, 2, 2048), 13, 5)));
  const Result r = Run({"--port", "/dev/fake", "download", File("own.cfg"), "--verify"});
  // A failed check exits 76 like a device error. The backup was still taken, and no "Verified"
  // line is printed.
  EXPECT_EQ(r.code, 76);
  EXPECT_EQ(r.out, "Reading completed\nWriting completed\nBackup: " +
                       File("backups/RT610X_" + LocalStamp(now_) + ".cfg") + "\n");
  // The first listed row of the base block: what was sent, then what the device kept.
  EXPECT_EQ(r.err.rfind("Failed to write\nVerify failed: the device holds other settings than were sent\n"
                        "Screen saver (time): ",
                        0),
            0u)
      << r.err;
  // Backup read, status, the download, its status, then the read-back for the check.
  EXPECT_EQ(device_.requests, (std::vector<std::string>{"G CONFIG", "S", "P CONFIG", "S", "G CONFIG"}));
}

// The cancel is already set when the run starts, and the silent device never answers. The run must
// end with 130, close the port and leave no output file.
TEST_F(CliDeviceTest, CtrlCEndsTheExchangeAndReleasesThePort) {
  device_.silent = true;
  cancel_.store(1);
  const Result r = Run({"--port", "/dev/fake", "upload", File("c.cfg")});
  EXPECT_EQ(r.code, 130);
  EXPECT_EQ(r.err, "krtcfg-cli: cancelled; the port is released\n");
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(File("c.cfg")));
}

// The group hint only where it helps: the device file belongs to dialout
// and this session lacks the group.
TEST_F(CliTest, PermissionHintFollowsTheDeviceGroupAndTheUser) {
  const std::string path = File("dev") + "/ttyUSB0";
  const std::string head = "Failed to read\nFailed to initialize COM port\n" + path + ": permission denied\n";
  struct Case {
    const char* name;
    std::string group;
    link::GroupMembership membership;
    std::string hint;
  } const cases[] = {
      {"not in dialout", "dialout", link::GroupMembership::kNotMember,
       "Hint: only members of the group \"dialout\" may open " + path + ", and you are not one.\n" +
           "Add yourself with: sudo usermod -aG dialout $USER   then log out and in again.\n"},
      {"added, not logged in again", "dialout", link::GroupMembership::kNotLoggedIn,
       "Hint: you are in the group \"dialout\", which may open " + path +
           ", but have not logged in again since you were added.\n" +
           "Log out and in again (or start a shell with: newgrp dialout).\n"},
      {"in dialout (another cause)", "dialout", link::GroupMembership::kMember, ""},
      {"device of another group", "uucp", link::GroupMembership::kNotMember, ""},
      {"group unknown", "", link::GroupMembership::kNotMember, ""},
  };
  // Only "dialout" with the user not a member, or added but not logged in again, adds a hint. The
  // other cases get just the three-line head.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_group_ = c.group;
    membership_ = c.membership;
    port_.FailOpen(path + ": permission denied", link::PortFailure::kPermission);
    const Result r = Run({"--port", path, "upload", File("out.cfg")});
    EXPECT_EQ(r.code, 69);
    EXPECT_EQ(r.err, head + c.hint);
  }
}

// Ctrl-C once the last data block is on the line cannot stop the device: the
// verdict is waited for and told, and the check is what the cancel skips. A
// second Ctrl-C ends the wait: the device's verdict is then unknown.
TEST_F(CliDeviceTest, CtrlCAfterTheLastBlockComesTooLate) {
  // Host writes of the download: 'G' CONFIG (request, ENQ, ACK, ACK, EOT),
  // status (request, ENQ, ACK, EOT), 'P' request, two data blocks (11, 12), status request (13).
  constexpr std::size_t kNever = 0;
  const std::string backup = File("backups/RT610X_" + LocalStamp(now_) + ".cfg");
  struct Case {
    const char* name;
    std::size_t cancel_after_write;
    std::size_t again_after_write;
    std::vector<std::string> options;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"after the last block",
       12,
       kNever,
       {},
       130,
       "Reading completed\nWriting completed\nBackup: " + backup + "\n",
       "krtcfg-cli: the cancel came too late: the device had the whole configuration already and accepted it; "
       "Not verified; the port is released\n"},
      {"waiting for the verdict, quiet",
       13,
       kNever,
       {"-q"},
       130,
       "Backup: " + backup + "\n",
       "krtcfg-cli: the cancel came too late: the device had the whole configuration already and accepted it; "
       "Not verified; the port is released\n"},
      {"waiting for the verdict, no check asked for",
       13,
       kNever,
       {"--no-verify"},
       130,
       "Reading completed\nWriting completed\nBackup: " + backup + "\n",
       "krtcfg-cli: the cancel came too late: the device had the whole configuration already and accepted it; "
       "the port is released\n"},
      {"a second Ctrl-C",
       12,
       13,
       {},
       130,
       "Reading completed\nBackup: " + backup + "\n",
       "krtcfg-cli: cancelled while the device gave its verdict: the configuration was sent completely, and the "
       "device's verdict is unknown; the port is released\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared on each case so every backup gets the plain name without a suffix.
    std::filesystem::remove_all(File("backups"));
    cancel_.store(0);
    cancel_again_.store(0);
    device_.requests.clear();
    std::size_t writes = 0;
    // Counts host writes and raises a cancel flag right after a chosen write, as a Ctrl-C at that
    // moment would.
    port_.after_write = [&](ByteView) {
      ++writes;
      // Write 12 is the last data block and write 13 is the status request (see the count above).
      if (writes == c.cancel_after_write) cancel_.store(SIGINT);
      if (writes == c.again_after_write) cancel_again_.store(SIGINT);
    };
    device_.config = MakeImage(6200, 3, 2, 2048);
    device_.type_code = 40;
    device_.delay_ms = 5;
    std::vector<std::string> args = {"--port", "/dev/fake", "download", File("RT610X.cfg")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // With -q the completion lines are dropped but the backup line stays. With --no-verify the
    // "Not verified" words are dropped. After a second Ctrl-C, "Writing completed" is never
    // printed.
    const Result r = Run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The verdict was asked for; no read-back followed.
    EXPECT_EQ(device_.requests, (std::vector<std::string>{"G CONFIG", "S", "P CONFIG", "S"}));
  }
}

// A silent device is no frozen bar: the progress line counts the seconds.
TEST_F(CliDeviceTest, ProgressCountsTheSecondsASilentDeviceTakes) {
  // A silent device with progress shown: the upload fails with 75, and the progress sink must show
  // a count rather than a still line.
  device_.silent = true;
  show_progress_ = true;
  const Result r = Run({"--port", "/dev/fake", "upload", File("s.cfg")});
  EXPECT_EQ(r.code, 75);
  std::vector<std::string> waiting;
  for (const std::string& line : progress_) {
    // Only the waiting lines contain "(".
    if (line.find("(") != std::string::npos) waiting.push_back(line);
  }
  // One line per second, from 1 s to 15 s.
  ASSERT_EQ(waiting.size(), 15u);
  EXPECT_EQ(waiting.front(), "\r\x1b[KUploading: waiting for the device (1 s)");
  EXPECT_EQ(waiting.back(), "\r\x1b[KUploading: waiting for the device (15 s)");
  // The last progress text is a carriage return plus the ANSI erase-to-end-of-line, which leaves
  // the terminal line empty.
  EXPECT_EQ(progress_.back(), "\r\x1b[K");
}

// A read-back that fails says why, as any failed exchange does.
TEST_F(CliDeviceTest, AReadBackThatFailsSaysWhy) {
  device_.type_code = 40;
  device_.config = MakeImage(6200, 3, 2, 2048, 1, 25);
  // Host writes 13 to 16 ask for the verdict; the read-back opens the port again.
  std::size_t writes = 0;
  port_.after_write = [&](ByteView) {
    // From the 16th host write on, the device stops answering, so the download and its verdict
    // succeed and only the read-back meets silence.
    if (++writes == 16) device_.silent = true;
  };
  const Result r = Run({"--port", "/dev/fake", "download", File("RT610X.cfg"), "--no-backup"});
  // The read-back failure is reported under "Failed to verify" with the same silent-device text
  // and hints as any exchange, and exits 75.
  EXPECT_EQ(r.code, 75);
  EXPECT_EQ(r.out, "Reading completed\nWriting completed\n");
  EXPECT_EQ(r.err, "Failed to verify\nFailed to communicate\nno answer from the device on /dev/fake\n" + kSilentHints);
}

}  // namespace
}  // namespace krt::cli
