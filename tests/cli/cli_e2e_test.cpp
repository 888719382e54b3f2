// krtcfg-cli end to end: the real program against the real simulator on a
// pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/sim_process.hpp"
#include "support/sjis.hpp"
#include "support/temp_dir.hpp"

namespace krt::cli {
namespace {

// Under "no answer from the device on ...": what to check, and where the ports are listed.
const std::string kSilentHints =
    "Check that the device is switched on and connected to this port, and check the cable or USB adapter.\n"
    "See 'krtcfg-cli ports' for the ports present.\n";

using test::ReadWholeFile;
using test::SimProcess;
using test::TempDir;
using test::WriteWholeFile;

// The tool's path in the build tree. KRTCFG_BINARY_DIR must be a string literal from the build,
// joined to the rest by literal concatenation.
const std::string kCli = KRTCFG_BINARY_DIR "/cli/krtcfg-cli";

using Result = test::ChildOutput;

// Each test gets a fresh TempDir. It holds the tool's working folder, its config (XDG_CONFIG_HOME)
// and data (XDG_DATA_HOME) folders, and the files that capture its output.
class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both programs must be built before any test runs; a missing one fails in SetUp, naming its
    // path.
    ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli;
    ASSERT_TRUE(std::filesystem::exists(SimProcess::ProgramPath())) << SimProcess::ProgramPath();
  }

  // Runs krtcfg-cli in the test's folder with its own settings file;
  // `whileRunning` is called with its process id.
  Result Cli(std::vector<std::string> options, const std::function<void(pid_t)>& whileRunning = {}) {
    // The default data home is "data" in the test folder, which is where the backup tests look for
    // krtcfg/backups.
    return CliWithData(dir_.File("data"), std::move(options), whileRunning);
  }
  // The same with `dataHome` as XDG_DATA_HOME.
  Result CliWithData(const std::string& dataHome, std::vector<std::string> options,
                     const std::function<void(pid_t)>& whileRunning = {}) {
    // Standard output and error are captured in .out and .err in the working folder. The
    // standard-output test uses .out as an output name for that reason.
    return test::RunChild(
        test::ChildSpec(kCli, std::move(options),
                        test::ChildEnvironment({"XDG_CONFIG_HOME=" + dir_.File("config"), "XDG_DATA_HOME=" + dataHome}),
                        dir_.Path().string()),
        dir_.File(".out"), dir_.File(".err"), whileRunning);
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
};

// getline drops each newline, so text ending in one gives no empty last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "Backup: " and a path whose name is MODEL_YYYYMMDD_HHMMSS.cfg, maybe with -N.
bool IsBackupLine(const std::string& line, const std::string& model) {
  static const std::string kPrefix = "Backup: ";
  // rfind at position 0 tests for the prefix.
  if (line.rfind(kPrefix, 0) != 0) return false;
  const std::string name = std::filesystem::path(line.substr(kPrefix.size())).filename().string();
  // Only the file name is matched: the model, eight digits, an underscore, six digits, an optional
  // dash and number, then ".cfg".
  return std::regex_match(name, std::regex(model + "_[0-9]{8}_[0-9]{6}(-[0-9]+)?\\.cfg"));
}

std::string Slice(const std::string& file, std::size_t first, std::size_t last) {
  // Inclusive at both ends: Slice(f, 0, 31) is the 32 bytes from 0 to 31.
  return file.substr(first, last - first + 1);
}

TEST_F(CliEndToEnd, UploadInspectDownloadAndTrend) {
  // With --received the simulator keeps what it was sent in received.cfg, which the download
  // checks below read.
  SimProcess sim({"--model", "RT610X", "--received", File("received.cfg")});
  // Without a device path there is nothing to talk to, so the test stops here.
  ASSERT_FALSE(sim.DevicePath().empty());

  const Result up = Cli({"--port", sim.DevicePath(), "upload", "device.cfg"});
  EXPECT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "Reading completed\nWriting completed\n");
  const std::string device = ReadWholeFile(File("device.cfg"));
  // An upload stores the device's whole image, 2048 bytes for this model.
  ASSERT_EQ(device.size(), 2048u);
  // The default image of an RT610X: model code 6200, format 3.2, LCD 0.0.
  EXPECT_EQ(device.substr(0, 16), std::string("\x49\x96\x02\xD2\x00\x20\x18\x38\x00\x03\x00\x02\x00\x00\x00\x00", 16));

  const Result info = Cli({"info", "device.cfg"});
  EXPECT_EQ(info.code, 0);
  // info needs no port; it reads the file alone.
  EXPECT_EQ(info.out,
            "File : device.cfg\nDevice Model : RT610X\nFormat Ver. : 3.2\nLCD Ver. : 0.0x\nStored size : 2048 bytes\n");

  // A configuration of our own: the device's image with other values in
  // every block, under another LCD version. (Format 3.2 carries no screen
  // blocks, so 160 to 269 are not its own.)
  std::string own = device;
  own[13] = 1;
  own[15] = 50;
  // From byte 40 on, each byte gets a value that depends on its offset, so the received image
  // shows which ranges came from this file.
  for (std::size_t i = 40; i < 2048; ++i) own[i] = static_cast<char>(i * 13 + 5);
  WriteWholeFile(File("own.cfg"), own);
  const Result down = Cli({"--port", sim.DevicePath(), "download", "own.cfg", "--verify"});
  EXPECT_EQ(down.code, 0) << down.err;
  const std::vector<std::string> lines = Lines(down.out);
  ASSERT_EQ(lines.size(), 4u) << down.out;
  EXPECT_EQ(lines[0], "Reading completed");
  EXPECT_EQ(lines[1], "Writing completed");
  EXPECT_TRUE(IsBackupLine(lines[2], "RT610X")) << lines[2];
  EXPECT_EQ(lines[3], "Verified: the device holds the settings sent");
  const std::string received = ReadWholeFile(File("received.cfg"));
  ASSERT_EQ(received.size(), 2048u);
  // The tool sent the device's own header and communication block in place of the file's.
  EXPECT_EQ(Slice(received, 0, 31), Slice(device, 0, 31));        // the device's header
  EXPECT_EQ(Slice(received, 122, 147), Slice(device, 122, 147));  // and communication block
  // The file's values must reach the device in these inclusive ranges; the bytes between them are
  // not checked.
  for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
           {40, 66}, {114, 121}, {148, 159}, {288, 1408}, {1410, 1411}, {1652, 1663}}) {
    SCOPED_TRACE(std::to_string(first));
    EXPECT_EQ(Slice(received, first, last), Slice(own, first, last));
  }

  // Without OUT.csv the file is named after the record's oldest sample.
  const Result trend = Cli({"--port", sim.DevicePath(), "trend"});
  EXPECT_EQ(trend.code, 0) << trend.err;
  // 25 is the length of "Writing completed\nFile : "; what follows, up to the final newline, is
  // the file name.
  ASSERT_EQ(trend.out.substr(0, 25), "Writing completed\nFile : ");
  // size - 26 leaves out the 25-byte prefix and the trailing newline.
  const std::string name = trend.out.substr(25, trend.out.size() - 26);
  EXPECT_EQ(name.size(), 19u) << name;  // 20120307_143826.csv
  const std::string csv = ReadWholeFile(File(name));
  EXPECT_FALSE(csv.empty());
  // Trend files use CR LF line ends.
  EXPECT_NE(csv.find("\r\n"), std::string::npos);
  // The same name again is refused without --force.
  EXPECT_EQ(Cli({"--port", sim.DevicePath(), "trend"}).code, 73);
  EXPECT_EQ(ReadWholeFile(File(name)), csv);
}

TEST_F(CliEndToEnd, EncodingOfTheCsvFiles) {
  // KRTCFG_TEST_DATA_DIR is likewise a string literal from the build.
  const std::string sample = KRTCFG_TEST_DATA_DIR "/sample.cfg";
  ASSERT_EQ(Cli({"export", sample, "plain.csv"}).code, 0);
  ASSERT_EQ(Cli({"export", sample, "sjis.csv", "--encoding", "sjis"}).code, 0);
  const Result utf8 = Cli({"export", sample, "utf8.csv", "--encoding=utf-8"});
  ASSERT_EQ(utf8.code, 0) << utf8.err;
  EXPECT_EQ(utf8.out, "Reading completed\nWriting completed\n");
  const std::string sjis = ReadWholeFile(File("sjis.csv"));
  // Without --encoding the output equals the sjis one, and neither starts with a byte order mark.
  EXPECT_EQ(ReadWholeFile(File("plain.csv")), sjis);
  EXPECT_NE(sjis.substr(0, 3), "\xEF\xBB\xBF");
  // The utf-8 output is the Shift-JIS output converted, with the UTF-8 byte order mark in front.
  EXPECT_EQ(ReadWholeFile(File("utf8.csv")), "\xEF\xBB\xBF" + test::Utf8FromSjis(sjis));

  SimProcess sim({"--model", "RT610X"});
  ASSERT_FALSE(sim.DevicePath().empty());
  const Result trend = Cli({"--port", sim.DevicePath(), "trend", "t.csv", "--encoding", "utf-8"});
  ASSERT_EQ(trend.code, 0) << trend.err;
  const std::string csv = ReadWholeFile(File("t.csv"));
  // The utf-8 trend file starts with the mark and then its title line.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFRT610X Short trend data\r\n", 0), 0u) << csv.substr(0, 40);

  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  // Each refusal exits with 64, the code the JSON usage case also gets, and none may leave x.csv
  // behind.
  const Refusal refusals[] = {
      {{"export", sample, "x.csv", "--encoding", "utf8"}, "--encoding takes sjis or utf-8, not 'utf8'"},
      {{"export", sample, "x.csv", "--encoding"}, "--encoding takes sjis or utf-8"},
      {{"info", sample, "--encoding", "utf-8"}, "--encoding applies to export and trend only"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.err);
    const Result refused = Cli(r.args);
    EXPECT_EQ(refused.code, 64);
    EXPECT_NE(refused.err.find(r.err), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(File("x.csv")));
}

TEST_F(CliEndToEnd, DeviceError) {
  // The upload still works; only the download gets the device's error, which the tool prints as
  // code 05.
  SimProcess sim({"--model", "KRT610", "--device-error", "5"});
  ASSERT_FALSE(sim.DevicePath().empty());
  const Result up = Cli({"--port", sim.DevicePath(), "upload", "krt610.cfg"});
  ASSERT_EQ(up.code, 0) << up.err;
  const Result down = Cli({"--port", sim.DevicePath(), "download", "krt610.cfg", "--no-backup"});
  EXPECT_EQ(down.code, 76);
  // Reading completed shows the device was read before the write failed.
  EXPECT_EQ(down.out, "Reading completed\n");
  EXPECT_EQ(down.err, "Failed to write\nDevice error (Error code: 05)\n");
}

TEST_F(CliEndToEnd, MissingPort) {
  const Result r = Cli({"--port", File("no-such-tty"), "upload", "x.cfg"});
  EXPECT_EQ(r.code, 69);
  EXPECT_EQ(r.out, "");
  // The first 45 characters are the two fixed lines; the reason after them comes from the system.
  EXPECT_EQ(r.err.substr(0, 45), "Failed to read\nFailed to initialize COM port\n");
  EXPECT_FALSE(std::filesystem::exists(File("x.cfg")));
}

// The one slow case: a device that never answers takes the protocol's full
// set of attempts. Ctrl-C ends the same wait at once.
TEST_F(CliEndToEnd, SilentDevice) {
  SimProcess sim({"--model", "RT610X", "--silent"});
  ASSERT_FALSE(sim.DevicePath().empty());

  // The clock starts before the run, so the 3-second bound covers the whole interrupted run.
  const auto start = std::chrono::steady_clock::now();
  // The callback runs while the tool waits for an answer. Half a second in, SIGINT must end the
  // wait at once.
  const Result interrupted = Cli({"--port", sim.DevicePath(), "upload", "x.cfg"}, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGINT);
  });
  // 130 is 128 plus SIGINT's number 2, the usual exit status for a process ended by that signal.
  EXPECT_EQ(interrupted.code, 130);
  EXPECT_EQ(interrupted.err, "krtcfg-cli: cancelled; the port is released\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  // Left alone, the tool runs through all its attempts, then reports no answer with code 75 and
  // the hints.
  const Result r = Cli({"--port", sim.DevicePath(), "upload", "x.cfg"});
  EXPECT_EQ(r.code, 75);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Failed to read\nFailed to communicate\nno answer from the device on " + sim.DevicePath() + "\n" +
                       kSilentHints);
  // A failed read leaves no x.cfg behind.
  EXPECT_FALSE(std::filesystem::exists(File("x.cfg")));
}

// Scripts read one JSON object per command on standard output; people still
// read standard error.
TEST_F(CliEndToEnd, JsonOnEveryCommand) {
  SimProcess sim({"--model", "RT610X"});
  ASSERT_FALSE(sim.DevicePath().empty());
  // Parts that repeat across cases. port appears only for commands that reach the port; the
  // existing-file and usage cases stop before that.
  const std::string port = "\"port\":\"" + sim.DevicePath() + "\",";
  const std::string facts = "\"model\":\"RT610X\",\"format_version\":\"3.2\",\"lcd_version\":\"0.0x\",";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  // The cases run in order in one folder. upload writes device.cfg, which later cases download and
  // export, and the existing-file case needs it to exist.
  const Case cases[] = {
      {"upload",
       {"--port", sim.DevicePath(), "upload", "device.cfg", "--json"},
       0,
       "{\"command\":\"upload\",\"ok\":true," + port + "\"files_written\":[\"device.cfg\"]," + facts +
           "\"exit_code\":0}\n"},
      {"download with verify",
       {"--json", "--port", sim.DevicePath(), "download", "device.cfg", "--verify", "--no-backup"},
       0,
       "{\"command\":\"download\",\"ok\":true," + port + "\"files_written\":[]," + facts +
           "\"verify\":\"verified\",\"other_bytes_differing\":0,\"exit_code\":0}\n"},
      {"download without verify",
       {"--json", "--port", sim.DevicePath(), "download", "device.cfg", "--no-verify", "--no-backup"},
       0,
       "{\"command\":\"download\",\"ok\":true," + port + "\"files_written\":[]," + facts +
           "\"verify\":\"not requested\",\"exit_code\":0}\n"},
      {"trend",
       {"--json", "--port", sim.DevicePath(), "trend", "t.csv"},
       0,
       "{\"command\":\"trend\",\"ok\":true," + port +
           "\"files_written\":[\"t.csv\"],\"model\":\"RT610X\",\"exit_code\":0}\n"},
      {"export",
       {"export", "device.cfg", "device.csv", "--json"},
       0,
       "{\"command\":\"export\",\"ok\":true,\"files_written\":[\"device.csv\"]," + facts + "\"exit_code\":0}\n"},
      {"existing file",
       {"--port", sim.DevicePath(), "upload", "device.cfg", "--json"},
       73,
       "{\"command\":\"upload\",\"ok\":false,\"files_written\":[],\"message\":[\"device.cfg exists; add --force to "
       "replace it\"],\"reason\":[],\"exit_code\":73}\n"},
      {"unreadable file",
       {"export", "missing.cfg", "m.csv", "--json"},
       66,
       "{\"command\":\"export\",\"ok\":false,\"files_written\":[],\"message\":[\"Failed to read\",\"Failed to open "
       "file\"],\"reason\":[\"missing.cfg: No such file or directory\"],\"exit_code\":66}\n"},
      {"usage",
       {"--json", "upload"},
       64,
       "{\"command\":\"upload\",\"ok\":false,\"files_written\":[],\"message\":[\"missing argument: upload "
       "OUT.cfg\"],\"reason\":[],\"exit_code\":64}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The human text stays on standard error for failures.
    EXPECT_EQ(r.err.empty(), c.code == 0) << r.err;
  }
  // The upload and trend wrote their files with --json as well.
  EXPECT_EQ(ReadWholeFile(File("device.cfg")).size(), 2048u);
  EXPECT_FALSE(ReadWholeFile(File("t.csv")).empty());

  // A port that cannot be opened: the two lines, the reason and the code.
  const std::string missing = File("no-such-tty");
  const Result r = Cli({"--json", "--port", missing, "upload", "x.cfg"});
  EXPECT_EQ(r.code, 69);
  // The text after the path in the reason comes from the system, so only the head and the end are
  // compared.
  const std::string head = "{\"command\":\"upload\",\"ok\":false,\"port\":\"" + missing +
                           "\",\"files_written\":[],\"message\":[\"Failed to read\",\"Failed to initialize COM "
                           "port\"],\"reason\":[\"" +
                           missing;
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  const std::string end = "],\"exit_code\":69}\n";
  ASSERT_GT(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
  EXPECT_EQ(r.err.substr(0, 45), "Failed to read\nFailed to initialize COM port\n");
}

TEST_F(CliEndToEnd, QuietAndVerbose) {
  SimProcess sim({"--model", "KRT610"});
  ASSERT_FALSE(sim.DevicePath().empty());
  // -q silences both streams on success and still writes the file.
  const Result quiet = Cli({"-q", "--port", sim.DevicePath(), "upload", "a.cfg"});
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(ReadWholeFile(File("a.cfg")).size(), 2048u);

  const Result verbose =
      Cli({"--verbose", "--port", sim.DevicePath(), "download", "a.cfg", "--no-backup", "--no-verify"});
  EXPECT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "Reading completed\nWriting completed\n");
  // --verbose adds the port on standard error and leaves standard output unchanged.
  EXPECT_EQ(verbose.err, "Port: " + sim.DevicePath() + "\n");

  // Failures are never silenced.
  const Result failed = Cli({"--quiet", "--port", sim.DevicePath(), "upload", "a.cfg"});
  EXPECT_EQ(failed.code, 73);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "krtcfg-cli: a.cfg exists; add --force to replace it\n");
}

// Port numbers as people write them, through the port map, with short
// options combined.
TEST_F(CliEndToEnd, PortNumbersAsWritten) {
  SimProcess sim({"--model", "RT610N"});
  ASSERT_FALSE(sim.DevicePath().empty());
  std::filesystem::create_directories(File("config/VOLANTEC/RTCFG"));
  // The port map in the tool's settings file maps COM3 to the simulator's device, so each spelling
  // below must reach it.
  WriteWholeFile(File("config/VOLANTEC/RTCFG/KRTCFG.conf"), "[PortMap]\nCOM3=" + sim.DevicePath() + "\n");
  // The forms are COM3 in any case, a bare number, a number joined to -p after other flags, and
  // --port=. Each form carries a force flag, though p.cfg is removed before each run.
  const std::vector<std::vector<std::string>> forms = {
      {"--port", "COM3", "upload", "p.cfg", "-f"},
      {"--port", "com3", "upload", "p.cfg", "--force"},
      {"-fp3", "upload", "p.cfg"},
      {"-fp", "3", "upload", "p.cfg"},
      {"-vfpCOM3", "upload", "p.cfg"},
      {"--port=Com3", "-f", "upload", "p.cfg"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::filesystem::remove(File("p.cfg"));
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Reading completed\nWriting completed\n");
    EXPECT_EQ(ReadWholeFile(File("p.cfg")).size(), 2048u);
  }
  const Result verbose = Cli({"-vfpCOM3", "upload", "p.cfg"});
  // For a mapped name the verbose text gives the name and, in parentheses, the device it maps to.
  EXPECT_EQ(verbose.err, "Port: COM3 (" + sim.DevicePath() + ")\n");
  const Result set = Cli({"set-port", "com3"});
  EXPECT_EQ(set.code, 0) << set.err;
  // set-port prints the same text on standard output.
  EXPECT_EQ(set.out, "Port: COM3 (" + sim.DevicePath() + ")\n");
}

// ---- Safe download: backup, question, model check, verify ----------------

// Node address (offset 122) is listed as "Modbus-RTU", "Node address"; the
// byte after it is reserved.
constexpr const char* kNodeAddressOffset = "122";
constexpr const char* kReservedOffset = "123";
const std::string kUnlistedNote = " outside the listing (header, communication block, reserved bytes)";

TEST_F(CliEndToEnd, BackupHoldsTheDevicesPreviousImageAndIsListedNewestFirst) {
  SimProcess sim({"--model", "KRT610", "--received", File("received.cfg")});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "before.cfg"}).code, 0);
  const std::string before = ReadWholeFile(File("before.cfg"));
  ASSERT_EQ(before.size(), 2048u);
  std::string own = before;
  own[111] = static_cast<char>(own[111] ^ 1);  // home view, a listed setting
  WriteWholeFile(File("own.cfg"), own);

  const Result first = Cli({"--port", sim.DevicePath(), "download", "own.cfg"});
  ASSERT_EQ(first.code, 0) << first.err;
  const std::vector<std::string> lines = Lines(first.out);
  ASSERT_EQ(lines.size(), 4u) << first.out;
  ASSERT_TRUE(IsBackupLine(lines[2], "KRT610")) << lines[2];
  // 8 is the length of "Backup: ", so the rest is the backup's path.
  const std::string firstBackup = lines[2].substr(8);
  // Backups go to krtcfg/backups under XDG_DATA_HOME.
  EXPECT_EQ(std::filesystem::path(firstBackup).parent_path(), std::filesystem::path(File("data/krtcfg/backups")));
  EXPECT_EQ(ReadWholeFile(firstBackup), before);
  EXPECT_EQ(lines[3], "Verified: the device holds the settings sent");
  // After the first download the device holds own.cfg's values, as the simulator saved them.
  const std::string afterFirst = ReadWholeFile(File("received.cfg"));

  // A second download never replaces the first backup; it keeps the image
  // the first one left.
  const Result second = Cli({"--json", "--port", sim.DevicePath(), "download", "before.cfg"});
  ASSERT_EQ(second.code, 0) << second.err;
  // Finds the JSON "backup" value: 10 is the length of "backup":" with its quotes, and the value
  // ends at the next quote.
  const std::size_t at = second.out.find("\"backup\":\"");
  ASSERT_NE(at, std::string::npos) << second.out;
  const std::size_t start = at + 10;
  const std::string secondBackup = second.out.substr(start, second.out.find('"', start) - start);
  EXPECT_NE(secondBackup, firstBackup);
  EXPECT_TRUE(IsBackupLine("Backup: " + secondBackup, "KRT610")) << secondBackup;
  EXPECT_EQ(ReadWholeFile(secondBackup), afterFirst);
  EXPECT_EQ(ReadWholeFile(firstBackup), before);

  const Result list = Cli({"backups"});
  EXPECT_EQ(list.code, 0) << list.err;
  const std::vector<std::string> rows = Lines(list.out);
  // One row per backup, newest first. Each row ends with the backup's path and shows the model
  // between two-space gaps.
  ASSERT_EQ(rows.size(), 2u) << list.out;
  EXPECT_TRUE(rows[0].size() > secondBackup.size() &&
              rows[0].substr(rows[0].size() - secondBackup.size()) == secondBackup)
      << rows[0];
  EXPECT_NE(rows[0].find("  KRT610  "), std::string::npos) << rows[0];
  EXPECT_TRUE(rows[1].size() > firstBackup.size() && rows[1].substr(rows[1].size() - firstBackup.size()) == firstBackup)
      << rows[1];

  // Undo: the backup downloaded brings the first image back.
  const Result undo = Cli({"--port", sim.DevicePath(), "download", firstBackup, "--no-backup"});
  ASSERT_EQ(undo.code, 0) << undo.err;
  EXPECT_EQ(ReadWholeFile(File("received.cfg")), before);
}

// Any name of the file standard output goes to is standard output, as "-"
// is: the data arrives there alone, and every message goes to standard error.
TEST_F(CliEndToEnd, AnOutputPathThatIsStandardOutputGetsTheDataAlone) {
  SimProcess sim({"--model", "RT610X"});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);
  const std::string image = ReadWholeFile(File("device.cfg"));
  ASSERT_EQ(image.size(), 2048u);
  // Reference outputs: the CSV and trend text sent to plain standard output with "-".
  const Result csv = Cli({"export", "device.cfg", "-"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  const Result trend = Cli({"--port", sim.DevicePath(), "trend", "-"});
  ASSERT_EQ(trend.code, 0) << trend.err;

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string both = "Reading completed\nWriting completed\n";
  std::vector<Case> cases;
  // Four names for the same standard output: two device paths, the process's own fd link, and
  // .out, the file the harness captures standard output in.
  for (const std::string& name :
       {std::string("/dev/stdout"), std::string("/dev/fd/1"), std::string("/proc/self/fd/1"), File(".out")}) {
    cases.push_back({{"--port", sim.DevicePath(), "upload", name}, image, both});
    cases.push_back({{"export", "device.cfg", name}, csv.out, both});
    // A trend has no Reading completed line.
    cases.push_back({{"--port", sim.DevicePath(), "trend", name}, trend.out, "Writing completed\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Size first, then equality without printing, because the data is binary and long.
    EXPECT_EQ(r.out.size(), c.out.size());
    EXPECT_TRUE(r.out == c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Ctrl-C once the device has the last block cannot stop it: the tool waits
// for the verdict and says the cancel came too late; a second Ctrl-C stops
// waiting and says the verdict is unknown. The device reads slowly, so the
// signals land while it is still to give its verdict.
TEST_F(CliEndToEnd, CtrlCAfterTheLastBlockIsTooLateToStopTheDevice) {
  struct Case {
    const char* name;
    int signals;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"one Ctrl-C", 1, 130,
       "krtcfg-cli: the cancel came too late: the device had the whole configuration already and accepted it; "
       "the port is released\n"},
      {"two", 2, 130,
       "krtcfg-cli: cancelled while the device gave its verdict: the configuration was sent completely, and the "
       "device's verdict is unknown; the port is released\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no received image and no backups from the case before.
    std::filesystem::remove(File("received.cfg"));
    std::filesystem::remove_all(File("data"));
    // --read-delay 500 slows the simulator's reads so the signals land before its verdict; its log
    // goes to sim.log for AwaitLog.
    SimProcess sim({"--model", "RT610X", "--read-delay", "500", "--received", File("received.cfg"), "--verbose"},
                   File("sim.log"));
    ASSERT_FALSE(sim.DevicePath().empty());
    WriteWholeFile(File("device.cfg"), ReadWholeFile(KRTCFG_TEST_DATA_DIR "/sample.cfg"));
    const Result r = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--no-verify"}, [&](pid_t pid) {
      // The signals are sent only once the simulator logs the configuration download, that is,
      // after the last block.
      ASSERT_TRUE(sim.AwaitLog("download CONFIG", std::chrono::seconds(30))) << sim.Log();
      // Two signals of one kind sent at once may merge into one: the second is a SIGTERM.
      ::kill(pid, SIGINT);
      if (c.signals == 2) ::kill(pid, SIGTERM);
    });
    // Whichever signal arrived first names the exit status.
    EXPECT_TRUE(r.code == c.code || (c.signals == 2 && r.code == 143)) << r.code;
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    // Both cases end standard output with the backup line.
    EXPECT_TRUE(IsBackupLine(lines.back(), "RT610X")) << r.out;
    // Only the single Ctrl-C, which waits for the verdict, reaches Writing completed.
    EXPECT_EQ(r.out.find("Writing completed") != std::string::npos, c.signals == 1) << r.out;
    // The device took the configuration either way.
    EXPECT_TRUE(std::filesystem::exists(File("received.cfg")));
  }
}

// A device whose image is no configuration is named as the one refused, not
// the good file being downloaded.
TEST_F(CliEndToEnd, ADeviceImageThatIsNoConfigurationIsNamed) {
  WriteWholeFile(File("zeros.cfg"), std::string(2048, '\0'));
  WriteWholeFile(File("device.cfg"), ReadWholeFile(KRTCFG_TEST_DATA_DIR "/sample.cfg"));
  // --image makes the simulator hold zeros.cfg, 2048 zero bytes with no configuration mark.
  SimProcess sim({"--image", File("zeros.cfg")});
  ASSERT_FALSE(sim.DevicePath().empty());
  const std::string why =
      "Illegal data (Error code: 02)\nthe device's configuration: no configuration mark at its start\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Every command that reads this device fails with 65 and names the device's image. Only the real
  // download begins with Failed to write; a dry run only reads.
  const Case cases[] = {
      {{"info", "device"}, "Failed to read\n" + why},
      {{"show", "device"}, "Failed to read\n" + why},
      {{"upload", "up.cfg"}, "Failed to read\n" + why},
      {{"download", "device.cfg", "--dry-run"}, "Failed to read\n" + why},
      {{"download", "device.cfg"}, "Failed to write\n" + why},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The port goes before each case's own arguments.
    std::vector<std::string> args = {"--port", sim.DevicePath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 65);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliEndToEnd, MistypedCommandsAndOptionsGetASuggestion) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // A near miss gets a suggestion; a word close to nothing known gets only the error.
  const Case cases[] = {
      {{"uplaod", "x.cfg"}, "krtcfg-cli: unknown command 'uplaod' (did you mean upload?)"},
      {{"dif", "a", "b"}, "krtcfg-cli: unknown command 'dif' (did you mean diff?)"},
      {{"frobnicate"}, "krtcfg-cli: unknown command 'frobnicate'"},
      {{"download", "x.cfg", "--dryrun"}, "krtcfg-cli: unknown option --dryrun (did you mean --dry-run?)"},
      {{"export", "a", "b", "--encodng=utf-8"},
       "krtcfg-cli: unknown option --encodng=utf-8 (did you mean --encoding?)"},
      {{"show", "x", "--xyzzy"}, "krtcfg-cli: unknown option --xyzzy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, 64);
    // Only the first line of standard error is compared; more may follow it.
    EXPECT_EQ(Lines(r.err).at(0), c.first_line);
  }
}

TEST_F(CliEndToEnd, InfoReadsTheDeviceAsShowDoes) {
  SimProcess sim({"--model", "RT610X"});
  ASSERT_FALSE(sim.DevicePath().empty());
  const Result r = Cli({"--port", sim.DevicePath(), "info", "device", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"file\":\"device\",\"model\":\"RT610X\",\"model_index\":9,\"model_code\":6200,\"format_version\":"
            "\"3.2\",\"lcd_version\":\"0.0x\",\"stored_size\":2048}\n");
}

TEST_F(CliEndToEnd, DryRunSendsNothingAndExitsAsDiff) {
  // The simulator's log goes to sim.log, which the end of the test reads to show nothing was
  // downloaded.
  SimProcess sim({"--model", "KRT610", "--received", File("received.cfg"), "--verbose"}, File("sim.log"));
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);

  const Result same = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--dry-run"});
  EXPECT_EQ(same.code, 0) << same.err;
  // Identical images: no listed difference, and 0 bytes differ outside the listing.
  EXPECT_EQ(same.out, "0 bytes differ" + kUnlistedNote + "\n");
  const Result sameJson = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--dry-run", "--json"});
  EXPECT_EQ(sameJson.code, 0) << sameJson.err;
  EXPECT_EQ(
      sameJson.out,
      "{\"old\":{\"source\":\"device\",\"model\":\"KRT610\"},\"new\":{\"source\":\"device.cfg\",\"model\":"
      "\"KRT610\"},\"equal\":true,\"differences\":[],\"other_bytes_differing\":0,\"hidden_bytes_differing\":0}\n");

  std::string own = ReadWholeFile(File("device.cfg"));
  own[111] = static_cast<char>(own[111] ^ 1);
  WriteWholeFile(File("own.cfg"), own);
  const Result differs = Cli({"--port", sim.DevicePath(), "download", "own.cfg", "--dry-run"});
  // Differences exit with 1, as a diff does; with none the exit is 0.
  EXPECT_EQ(differs.code, 1) << differs.err;
  const std::vector<std::string> lines = Lines(differs.out);
  ASSERT_EQ(lines.size(), 2u) << differs.out;
  EXPECT_NE(lines[0].find(" -> "), std::string::npos);
  EXPECT_EQ(lines[1], "0 bytes differ" + kUnlistedNote);

  // No received image and no data folder: nothing was sent and no backup was made.
  EXPECT_FALSE(std::filesystem::exists(File("received.cfg")));
  EXPECT_FALSE(std::filesystem::exists(File("data")));
  // After the simulator stops, its log must mention CONFIG and never download.
  EXPECT_EQ(sim.Stop(), 0);
  const std::string log = sim.Log();
  EXPECT_NE(log.find("CONFIG"), std::string::npos) << log;
  EXPECT_EQ(log.find("download"), std::string::npos) << log;
}

TEST_F(CliEndToEnd, ADryRunThatCannotReachTheDeviceFailedToRead) {
  WriteWholeFile(File("device.cfg"), ReadWholeFile(KRTCFG_TEST_DATA_DIR "/sample.cfg"));
  const Result r = Cli({"--port", File("no-such-tty"), "download", "device.cfg", "--dry-run"});
  EXPECT_EQ(r.code, 69);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Failed to read\nFailed to initialize COM port\n", 0), 0u) << r.err;
}

TEST_F(CliEndToEnd, AnotherModelIsRefusedUnlessAllowed) {
  SimProcess sim({"--model", "KRT610", "--received", File("received.cfg")});
  ASSERT_FALSE(sim.DevicePath().empty());
  SimProcess other({"--model", "RT610X"});
  // rt610x.cfg comes from a second simulator of another model.
  ASSERT_EQ(Cli({"--port", other.DevicePath(), "upload", "rt610x.cfg"}).code, 0);

  const Result refused = Cli({"--port", sim.DevicePath(), "download", "rt610x.cfg"});
  EXPECT_EQ(refused.code, 65);
  // The device was read before the model check refused, and nothing else was done.
  EXPECT_EQ(refused.out, "Reading completed\n");
  EXPECT_EQ(refused.err,
            "krtcfg-cli: the file is for model RT610X, the device is model KRT610; nothing was sent "
            "(--allow-other-model downloads it all the same)\n");
  EXPECT_FALSE(std::filesystem::exists(File("received.cfg")));
  EXPECT_FALSE(std::filesystem::exists(File("data")));
  // A dry run predicts that refusal; allowed, it shows what would change.
  const Result dry = Cli({"--port", sim.DevicePath(), "download", "rt610x.cfg", "--dry-run"});
  EXPECT_EQ(dry.code, 65);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(dry.err,
            "krtcfg-cli: the file is for model RT610X, the device is model KRT610; a download would be refused "
            "(--allow-other-model downloads it all the same)\n");
  const Result dryAllowed =
      Cli({"--port", sim.DevicePath(), "download", "rt610x.cfg", "--dry-run", "--allow-other-model"});
  EXPECT_EQ(dryAllowed.code, 1);
  // Only the first line of the allowed dry run is compared.
  EXPECT_EQ(dryAllowed.out.substr(0, dryAllowed.out.find('\n') + 1), "The models differ: KRT610 -> RT610X\n");

  const Result allowed = Cli({"--port", sim.DevicePath(), "download", "rt610x.cfg", "--allow-other-model"});
  EXPECT_EQ(allowed.code, 0) << allowed.err;
  // Once allowed, the download reaches the device.
  EXPECT_TRUE(std::filesystem::exists(File("received.cfg")));
}

TEST_F(CliEndToEnd, ABackupThatCannotBeWrittenStopsTheDownload) {
  SimProcess sim({"--model", "KRT610", "--received", File("received.cfg")});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);
  // The data folder is a file: no backup folder can be made under it.
  WriteWholeFile(File("data"), "not a folder");

  const Result r = Cli({"--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(r.code, 73);
  EXPECT_EQ(r.out, "Reading completed\n");
  // The message names the backups folder under the data path with the system's reason, and the
  // device received nothing.
  EXPECT_EQ(r.err.rfind("Failed to write\nThe device's configuration could not be backed up; nothing was sent\n" +
                            File("data/krtcfg/backups") + ": Not a directory",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(File("received.cfg")));

  // --no-backup skips the backup, so the same download goes through.
  const Result without = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--no-backup"});
  EXPECT_EQ(without.code, 0) << without.err;
  EXPECT_TRUE(std::filesystem::exists(File("received.cfg")));
}

// Another user's data folder (XDG_DATA_HOME) holds "krtcfg" as a link to a
// folder of ours: the backup is not made through it, nor is anything made in
// their folder once the link is gone, and the device is sent nothing.
TEST_F(CliEndToEnd, ABackupIsNeverMadeThroughOrInsideAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder and a link of another user (nobody) need root";
  SimProcess sim({"--model", "KRT610", "--received", File("received.cfg")});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);
  const std::string theirs = File("theirs");
  const std::string ours = File("root-only");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::mkdir(ours.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0711), 0);  // others may pass through to their folder
  // The link from their folder to ours must be made as that user; the test fails if setpriv could
  // not do it.
  ASSERT_TRUE(test::PlantLinkAsNobody(ours, theirs + "/krtcfg")) << "setpriv could not plant the link";
  // Every refusal shares this head; the part in parentheses gives each case's reason.
  const std::string refused = "Failed to write\nThe device's configuration could not be backed up; nothing was sent\n" +
                              theirs + "/krtcfg/backups: " + std::strerror(EACCES) + " (";
  const std::string hint = "--no-backup downloads without a backup\n";

  const Result linked = CliWithData(theirs, {"--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(linked.code, 73);
  EXPECT_EQ(linked.out, "Reading completed\n");
  EXPECT_EQ(linked.err,
            refused + theirs + "/krtcfg is a link in a folder of another user, and is not followed)\n" + hint);
  // ours stays empty, so nothing was made through the link.
  EXPECT_TRUE(test::FolderNames(ours).empty());
  EXPECT_FALSE(std::filesystem::exists(File("received.cfg")));

  // With the link gone, the tool would have to make krtcfg itself inside their folder, which it
  // refuses.
  ASSERT_EQ(::unlink((theirs + "/krtcfg").c_str()), 0);
  const Result inside = CliWithData(theirs, {"--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(inside.code, 73);
  EXPECT_EQ(inside.err, refused + "root makes no folder in " + theirs + ", which belongs to another user)\n" + hint);
  EXPECT_TRUE(test::FolderNames(theirs).empty());
  EXPECT_FALSE(std::filesystem::exists(File("received.cfg")));

  // A folder of theirs made for them is still theirs: no backup file is made in it.
  ASSERT_EQ(::mkdir((theirs + "/krtcfg").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((theirs + "/krtcfg/backups").c_str(), 0755), 0);
  ASSERT_EQ(::chown((theirs + "/krtcfg/backups").c_str(), 65534, 65534), 0);
  const Result made = CliWithData(theirs, {"--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(made.code, 73);
  EXPECT_EQ(made.err,
            refused + "root makes nothing in " + theirs + "/krtcfg/backups, which belongs to another user)\n" + hint);
  // Even root made no backup in their backups folder.
  EXPECT_TRUE(test::FolderNames(theirs + "/krtcfg/backups").empty());
  EXPECT_FALSE(std::filesystem::exists(File("received.cfg")));
}

TEST_F(CliEndToEnd, VerifyFailsOnAListedSettingTheDeviceChanged) {
  // --change-after-download makes the simulator change the byte at that offset once it has the
  // download, so the read-back differs there.
  SimProcess sim({"--model", "KRT610", "--change-after-download", kNodeAddressOffset});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);
  // The default image's node address is 1; the device makes it 2.
  ASSERT_EQ(ReadWholeFile(File("device.cfg"))[122], 1);

  const Result r = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--no-backup"});
  EXPECT_EQ(r.code, 76);
  EXPECT_EQ(r.out, "Reading completed\nWriting completed\n");
  EXPECT_EQ(r.err,
            "Failed to write\nVerify failed: the device holds other settings than were sent\n"
            "Modbus-RTU / Node address: 1 -> 2\n");

  // --no-verify skips the read-back, so the same change goes unnoticed and the exit is 0.
  const Result skipped = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--no-backup", "--no-verify"});
  EXPECT_EQ(skipped.code, 0) << skipped.err;
}

// -q hides progress and success lines only: the backup that undoes a failed
// download is always named.
TEST_F(CliEndToEnd, QuietStillNamesTheBackupOfAFailedDownload) {
  SimProcess sim({"--model", "KRT610", "--change-after-download", kNodeAddressOffset});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);

  const Result r = Cli({"-q", "--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(r.code, 76);
  const std::vector<std::string> lines = Lines(r.out);
  // Under -q, standard output holds only the backup line.
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_TRUE(IsBackupLine(lines[0], "KRT610")) << r.out;
  EXPECT_TRUE(std::filesystem::exists(lines[0].substr(8)));
  EXPECT_EQ(r.err,
            "Failed to write\nVerify failed: the device holds other settings than were sent\n"
            "Modbus-RTU / Node address: 1 -> 2\n");
}

TEST_F(CliEndToEnd, VerifyCountsAReservedByteTheDeviceChanged) {
  SimProcess sim({"--model", "KRT610", "--change-after-download", kReservedOffset});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);

  const Result r = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--no-backup"});
  // A changed reserved byte is only counted: the verify passes and reports one differing byte.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Reading completed\nWriting completed\nVerified: the device holds the settings sent; 1 byte differs" +
                kUnlistedNote + "\n");
}

// A device that holds a setting otherwise holds other settings, even where
// the listing shows the same (a home view beyond the last, its high byte at
// 110); a communication byte its model lists no row for (the gateway at 140)
// is the device's own, counted only.
TEST_F(CliEndToEnd, VerifySortsBytesTheListingDoesNotShow) {
  const struct {
    const char* offset;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {"110", 76, "Reading completed\nWriting completed\n",
       "Failed to write\nVerify failed: the device holds other settings than were sent\n"
       "1 byte of settings differs where the listing shows the same value\n"},
      {"140", 0,
       "Reading completed\nWriting completed\nVerified: the device holds the settings sent; 1 byte differs" +
           kUnlistedNote + "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    SimProcess sim({"--model", "RT610X", "--change-after-download", c.offset});
    ASSERT_FALSE(sim.DevicePath().empty());
    // --force is needed because device.cfg from the first case exists when the second one runs.
    ASSERT_EQ(Cli({"--force", "--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);
    const Result r = Cli({"--port", sim.DevicePath(), "download", "device.cfg", "--no-backup"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliEndToEnd, ABackupWrittenBeforeAFailureIsNamed) {
  SimProcess sim({"--model", "KRT610", "--device-error", "5"});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);

  const Result down = Cli({"--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(down.code, 76);
  const std::vector<std::string> lines = Lines(down.out);
  // The backup was written before the device refused, so its line follows Reading completed and no
  // Writing completed appears.
  ASSERT_EQ(lines.size(), 2u) << down.out;
  EXPECT_EQ(lines[0], "Reading completed");
  ASSERT_TRUE(IsBackupLine(lines[1], "KRT610")) << lines[1];
  // The backup holds the device's image, which equals device.cfg just uploaded.
  EXPECT_EQ(ReadWholeFile(lines[1].substr(8)), ReadWholeFile(File("device.cfg")));
  EXPECT_EQ(down.err, "Failed to write\nDevice error (Error code: 05)\n");

  const Result json = Cli({"--json", "--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(json.code, 76);
  const std::size_t at = json.out.find("\"backup\":\"");
  ASSERT_NE(at, std::string::npos) << json.out;
  const std::size_t start = at + 10;
  const std::string backup = json.out.substr(start, json.out.find('"', start) - start);
  EXPECT_TRUE(std::filesystem::is_regular_file(backup)) << backup;
  // files_written lists the backup even though the command failed.
  EXPECT_NE(json.out.find("\"files_written\":[\"" + backup + "\"]"), std::string::npos) << json.out;
  // The check never ran, and was never declined.
  EXPECT_EQ(json.out.find("\"verify\""), std::string::npos) << json.out;
}

TEST_F(CliEndToEnd, AnImageReadBackThatDoesNotLoadFailsTheVerify) {
  // The device changes the model code (offset 7) after the download: the
  // image it hands back no longer loads.
  SimProcess sim({"--model", "KRT610", "--change-after-download", "7"});
  ASSERT_FALSE(sim.DevicePath().empty());
  ASSERT_EQ(Cli({"--port", sim.DevicePath(), "upload", "device.cfg"}).code, 0);

  const Result r = Cli({"--port", sim.DevicePath(), "download", "device.cfg"});
  EXPECT_EQ(r.code, 76);
  const std::vector<std::string> lines = Lines(r.out);
  // Three lines: read, written and the backup, with no Verified line.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[1], "Writing completed");
  EXPECT_TRUE(IsBackupLine(lines[2], "KRT610")) << lines[2];
  EXPECT_EQ(r.err,
            "Failed to write\nVerify failed: the device holds other settings than were sent\n"
            "The configuration read back cannot be loaded: Illegal data (Error code: 01)\n");
}

}  // namespace
}  // namespace krt::cli
