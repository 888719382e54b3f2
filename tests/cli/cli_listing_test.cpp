// show and diff through the real program: files, standard input and the
// simulator on a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace krt::cli {
namespace {

using test::ReadWholeFile;
using test::SimProcess;
using test::TempDir;
using test::WriteWholeFile;

const std::string kCli = KRTCFG_BINARY_DIR "/cli/krtcfg-cli";
const std::string kSample = KRTCFG_TEST_DATA_DIR "/sample.cfg";
// The backlight brightness, a big-endian 16-bit value at 40: stored 4 is
// listed as 5 (the sample's and the simulated RT610X's), stored 2 as 3.
constexpr std::size_t kBacklightLow = 41;
constexpr char kBacklightListedAs3 = 2;
const std::string kOtherBytesEqual =
    "0 bytes differ outside the listing (header, communication block, reserved bytes)\n";
const std::string kOneUnloadedByte = "1 byte differs that the tool does not load (a download never sends it)\n";

using Result = test::ChildOutput;

class CliListing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli; }

  Result Cli(std::vector<std::string> options, const std::string& input = {}) {
    test::ChildSpec spec(
        kCli, std::move(options),
        test::ChildEnvironment({"XDG_CONFIG_HOME=" + dir_.File("config"), "XDG_DATA_HOME=" + dir_.File("data")}),
        dir_.Path().string());
    if (!input.empty()) spec.in = test::ChildStream::ReadFrom(input);
    return test::RunChild(spec, dir_.File(".out"), dir_.File(".err"));
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  // A copy of `path` whose backlight brightness is listed as 3.
  std::string WithBacklight3(const std::string& path) {
    std::string image = ReadWholeFile(path);
    image[kBacklightLow] = kBacklightListedAs3;
    std::string changed = File("backlight-3.cfg");
    WriteWholeFile(changed, image);
    return changed;
  }

  TempDir dir_;
};

TEST_F(CliListing, ShowPrintsTheRowsAsATable) {
  const Result shown = Cli({"show", kSample});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, 21), "RT610X Configuration\n");
  // Group, item (none here) and data, aligned under the heading.
  EXPECT_NE(shown.out.find("\nBack light brightness                           5\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\nGroup                   Item                    Data\n"), std::string::npos);
  EXPECT_NE(shown.out.find("\nScreen saver (time)                             0, min (0=OFF)\n"), std::string::npos);
  EXPECT_EQ(shown.err, "");

  // Standard input gives the same.
  const Result piped = Cli({"show", "-"}, kSample);
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.out, shown.out);
}

TEST_F(CliListing, ShowCsvIsTheExport) {
  const Result exported = Cli({"export", kSample, "listing.csv"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  const Result shown = Cli({"show", kSample, "--csv"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out, ReadWholeFile(File("listing.csv")));
  EXPECT_EQ(shown.out.substr(0, 36), std::string("RT610X Configuration,LCD Ver. 0.0x\r\n"));
}

TEST_F(CliListing, ShowJson) {
  const Result shown = Cli({"show", kSample, "--json"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, 67), R"({"model":"RT610X","format_version":"3.2","lcd_version":"0.0x","rows)");
  EXPECT_NE(shown.out.find(R"({"section":"Display settings","group":"Back light brightness","item":"","data":["5"]})"),
            std::string::npos);
  EXPECT_EQ(shown.out.substr(shown.out.size() - 3), "]}\n");
}

TEST_F(CliListing, ShowRefusesWhatInfoRefuses) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {"missing file", {"show", "missing.cfg"}, 66},  // as info
      {"csv with json", {"show", kSample, "--csv", "--json"}, 64},
      {"csv elsewhere", {"diff", kSample, kSample, "--csv"}, 64},
      {"no argument", {"show"}, 64},
      {"stdin twice", {"diff", "-", "-"}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
  }
  WriteWholeFile(File("short.cfg"), "not a configuration");
  EXPECT_EQ(Cli({"show", "short.cfg"}).code, Cli({"info", "short.cfg"}).code);
  EXPECT_EQ(Cli({"diff", kSample, "short.cfg"}).code, Cli({"info", "short.cfg"}).code);
  // Of two sources, the one refused is named.
  WriteWholeFile(File("empty.cfg"), "");
  const Result empty = Cli({"diff", kSample, "empty.cfg"});
  EXPECT_EQ(empty.code, 65);
  EXPECT_EQ(
      empty.err,
      "Failed to read\nIllegal data (Error code: 02)\nempty.cfg: the file is empty; a configuration is 1024 or 2048 "
      "bytes\n");
}

TEST_F(CliListing, DiffIdenticalChangedAndOtherModel) {
  const Result same = Cli({"diff", kSample, kSample});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.out, kOtherBytesEqual);

  const std::string changed = WithBacklight3(kSample);
  const Result differs = Cli({"diff", kSample, changed});
  EXPECT_EQ(differs.code, 1) << differs.err;
  EXPECT_EQ(differs.out, "Back light brightness: 5 -> 3\n" + kOtherBytesEqual);

  const Result json = Cli({"diff", kSample, changed, "--json"});
  EXPECT_EQ(json.code, 1) << json.err;
  EXPECT_EQ(json.out, R"({"old":{"source":")" + kSample + R"(","model":"RT610X"},"new":{"source":")" + changed +
                          R"(","model":"RT610X"},"equal":false,"differences":[{"section":"Display settings",)"
                          R"("group":"Back light brightness","item":"","old":["5"],"new":["3"]}],)"
                          R"("other_bytes_differing":0,"hidden_bytes_differing":0})"
                          "\n");

  const Bytes krt610 = test::MakeImage(200, 1, 0, 1024);
  WriteWholeFile(File("krt610.cfg"), std::string(krt610.begin(), krt610.end()));
  const Result models = Cli({"diff", kSample, "krt610.cfg"});
  EXPECT_EQ(models.code, 1) << models.err;
  EXPECT_EQ(models.out.substr(0, models.out.find('\n') + 1), "The models differ: RT610X -> KRT610\n");
  // Rows one side only has read "(none)" on the other.
  EXPECT_NE(models.out.find(" -> (none)\n"), std::string::npos) << models.out;
}

// Settings the listing shows alike still differ: an unknown bargraph colour
// code (54, the first colour in the sample) is listed as the first colour, a home view beyond the last (the
// high byte at 110) as the first view. Bytes a file holds but the tool never
// loads from it (the reserved 123) are not part of its configuration.
TEST_F(CliListing, DiffCountsSettingsTheListingShowsAlike) {
  std::string image = ReadWholeFile(kSample);
  image[54] = 0x10;
  image[110] = static_cast<char>(image[110] ^ 1);
  WriteWholeFile(File("hidden.cfg"), image);
  const Result hidden = Cli({"diff", kSample, File("hidden.cfg")});
  EXPECT_EQ(hidden.code, 1) << hidden.err;
  EXPECT_EQ(hidden.out, "2 bytes of settings differ where the listing shows the same values\n" + kOtherBytesEqual);
  const Result json = Cli({"diff", kSample, File("hidden.cfg"), "--json"});
  EXPECT_EQ(json.code, 1) << json.err;
  EXPECT_NE(json.out.find(R"("equal":false,"differences":[],"other_bytes_differing":0,"hidden_bytes_differing":2})"),
            std::string::npos)
      << json.out;

  image = ReadWholeFile(kSample);
  image[123] = static_cast<char>(image[123] ^ 5);
  WriteWholeFile(File("reserved.cfg"), image);
  const Result reserved = Cli({"diff", kSample, File("reserved.cfg")});
  EXPECT_EQ(reserved.code, 0) << reserved.err;
  EXPECT_EQ(reserved.out, kOtherBytesEqual + kOneUnloadedByte);
}

// Bytes of an RT610X file the loader drops (reserved and unused ranges, the
// end of the image) are never sent by a download, so diff still exits 0, but
// they do differ and are counted on a line of their own.
TEST_F(CliListing, DiffCountsBytesTheToolDoesNotLoad) {
  const std::string sample = ReadWholeFile(kSample);
  ASSERT_EQ(sample.size(), 2048u);
  const std::size_t offsets[] = {32, 35, 39, 112, 113, 160, 200, 287, 1664, 1800, 2047};
  for (const std::size_t offset : offsets) {
    SCOPED_TRACE(offset);
    std::string image = sample;
    image[offset] = static_cast<char>(image[offset] ^ 0x01);
    WriteWholeFile(File("flipped.cfg"), image);
    const Result diff = Cli({"diff", kSample, File("flipped.cfg")});
    EXPECT_EQ(diff.code, 0) << diff.err;
    EXPECT_EQ(diff.out, kOtherBytesEqual + kOneUnloadedByte);
    const Result json = Cli({"diff", File("flipped.cfg"), kSample, "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find(R"("equal":true,"differences":[],"other_bytes_differing":0,"hidden_bytes_differing":0,)"
                            R"("unloaded_bytes_differing":1})"),
              std::string::npos)
        << json.out;
  }

  // All of them at once, and a whole byte changed besides.
  std::string image = sample;
  for (const std::size_t offset : offsets) image[offset] = static_cast<char>(image[offset] ^ 0x01);
  image[1700] = static_cast<char>(~image[1700]);
  WriteWholeFile(File("many.cfg"), image);
  const Result many = Cli({"diff", kSample, File("many.cfg")});
  EXPECT_EQ(many.code, 0) << many.err;
  EXPECT_EQ(many.out, kOtherBytesEqual + "12 bytes differ that the tool does not load (a download never sends them)\n");

  // Equal files say nothing of them; a changed setting beside them is a difference as before.
  const Result same = Cli({"diff", kSample, kSample, "--json"});
  EXPECT_EQ(same.out.find("unloaded_bytes_differing"), std::string::npos) << same.out;
  image = ReadWholeFile(WithBacklight3(kSample));
  image[2047] = static_cast<char>(image[2047] ^ 0x01);
  WriteWholeFile(File("both.cfg"), image);
  const Result both = Cli({"diff", kSample, File("both.cfg")});
  EXPECT_EQ(both.code, 1) << both.err;
  EXPECT_EQ(both.out, "Back light brightness: 5 -> 3\n" + kOtherBytesEqual + kOneUnloadedByte);
}

// A device text holding control characters (an escape sequence, a line
// break) must neither recolour the terminal nor split a row or a difference
// over two lines; JSON escapes them as they are.
TEST_F(CliListing, ControlCharactersInDeviceTextsAreShownAsReplacements) {
  std::string image = ReadWholeFile(kSample);
  const std::size_t name = 291 + 2 * 28;  // the third parameter's name (11 bytes)
  const std::string odd = "a\x1b[31mb\r\nc";
  std::copy(odd.begin(), odd.end(), image.begin() + static_cast<std::ptrdiff_t>(name));
  WriteWholeFile(File("odd.cfg"), image);
  const std::string replaced =
      "a\xEF\xBF\xBD[31mb\xEF\xBF\xBD\xEF\xBF\xBD"
      "c";

  const Result show = Cli({"show", File("odd.cfg")});
  EXPECT_EQ(show.code, 0) << show.err;
  const Result diff = Cli({"diff", kSample, File("odd.cfg")});
  EXPECT_EQ(diff.code, 1) << diff.err;
  for (const Result* r : {&show, &diff}) {
    EXPECT_NE(r->out.find(replaced), std::string::npos) << r->out;
    EXPECT_EQ(std::count_if(r->out.begin(), r->out.end(),
                            [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f; }),
              0);
  }
  // One line per difference, then the count of other bytes.
  EXPECT_EQ(std::count(diff.out.begin(), diff.out.end(), '\n'), 2) << diff.out;
  const Result json = Cli({"show", File("odd.cfg"), "--json"});
  EXPECT_NE(json.out.find(R"(a\u001b[31mb\r\nc)"), std::string::npos) << json.out;
}

// A device text that is partly not Shift-JIS: what decodes is shown, each
// byte that does not becomes U+FFFD, and the text's bytes follow in hex, so
// a script neither guesses nor loses anything. Texts that decode whole are
// written as before, with no bytes beside them.
TEST_F(CliListing, JsonOfADamagedDeviceTextKeepsItsBytes) {
  std::string image = ReadWholeFile(kSample);
  const std::size_t name = 291 + 2 * 28;                 // the third parameter's name (11 bytes)
  const std::string damaged("\x97\xAC\x97\xCA\xA0", 5);  // 流量, then A0, which is no Shift-JIS byte
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(name), 11, '\0');
  std::copy(damaged.begin(), damaged.end(), image.begin() + static_cast<std::ptrdiff_t>(name));
  WriteWholeFile(File("damaged.cfg"), image);
  const std::string decoded = reinterpret_cast<const char*>(u8"\"流量\\ufffd\"");

  const Result show = Cli({"show", File("damaged.cfg"), "--json"});
  EXPECT_EQ(show.code, 0) << show.err;
  EXPECT_NE(show.out.find("," + decoded + ","), std::string::npos) << show.out;
  EXPECT_NE(show.out.find(R"("data_bytes":[null,"97AC97CAA0",null)"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("\\u0097"), std::string::npos) << show.out;
  // Only that row carries bytes.
  std::size_t rows = 0;
  for (std::size_t at = show.out.find("_bytes"); at != std::string::npos; at = show.out.find("_bytes", at + 1)) ++rows;
  EXPECT_EQ(rows, 1u) << show.out;

  const Result diff = Cli({"diff", kSample, File("damaged.cfg"), "--json"});
  EXPECT_EQ(diff.code, 1) << diff.err;
  EXPECT_NE(diff.out.find("," + decoded + ","), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(R"("new_bytes":[null,"97AC97CAA0",null)"), std::string::npos) << diff.out;
  EXPECT_EQ(diff.out.find("old_bytes"), std::string::npos) << diff.out;
  const Result back = Cli({"diff", File("damaged.cfg"), kSample, "--json"});
  EXPECT_NE(back.out.find(R"("old_bytes":[null,"97AC97CAA0",null)"), std::string::npos) << back.out;
  EXPECT_EQ(back.out.find("new_bytes"), std::string::npos) << back.out;

  const Result intact = Cli({"show", kSample, "--json"});
  EXPECT_EQ(intact.code, 0) << intact.err;
  EXPECT_EQ(intact.out.find("_bytes"), std::string::npos);
  EXPECT_EQ(intact.out.find("ufffd"), std::string::npos);
}

TEST_F(CliListing, HelpNamesTheCommands) {
  const Result help = Cli({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* text : {"\n  show SOURCE ", "\n  diff OLD NEW ", "--csv", "1 diff found differences"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(help.out.find(text), std::string::npos);
  }
}

TEST_F(CliListing, DiffDeviceAgainstFile) {
  ASSERT_TRUE(std::filesystem::exists(SimProcess::ProgramPath())) << SimProcess::ProgramPath();
  SimProcess sim({"--model", "RT610X"});
  ASSERT_FALSE(sim.DevicePath().empty());
  const Result up = Cli({"--port", sim.DevicePath(), "upload", "device.cfg"});
  ASSERT_EQ(up.code, 0) << up.err;

  const Result same = Cli({"--port", sim.DevicePath(), "diff", "device", "device.cfg"});
  EXPECT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.out, kOtherBytesEqual);

  const std::string changed = WithBacklight3(File("device.cfg"));
  const Result differs = Cli({"--port", sim.DevicePath(), "diff", "device", changed});
  EXPECT_EQ(differs.code, 1) << differs.err;
  EXPECT_EQ(differs.out, "Back light brightness: 5 -> 3\n" + kOtherBytesEqual);
}

}  // namespace
}  // namespace krt::cli
