/*
 * Tests ConfigReader and ConfigWriter over a shared ConfigDB with an RTCom whose device operations
 * are scripted. File reading is checked against the image length each format version requires,
 * along with its refusals, and a failed read must leave the database unchanged. Upload maps RTCom
 * results onto read results. Writing and CSV export are checked for errors, for atomic replacement
 * when the disk fills, and for line endings and encodings. Download is checked as a sequence:
 * upload the device's image, check it, ask an optional decision callback, merge the configuration
 * into the device's image, write it, and optionally Verify by reading it back.
 */
#include "store/config_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image/image_layout.hpp"
#include "support/fake_port.hpp"
#include "support/sjis.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace krt {
namespace {

using test::MakeImage;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

std::string AsText(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// RTCom with the device operations replaced: it hands out a given image and
// records what it is asked to send.
class ScriptedCom : public link::RTCom {
 public:
  // The empty braces stand for RTCom's callback argument, which is never reached because these
  // overrides never call into the base class.
  explicit ScriptedCom(link::Port& port) : RTCom(port, {}) {}

  // Scripted results and the image handed out by ReadConfig.
  int read_result = link::kComOk;
  Bytes device_image;
  int write_result = link::kComOk;
  int device_error = 0;

  // Records of the calls made, and the bytes WriteConfig was asked to send.
  int read_calls = 0;
  int write_calls = 0;
  Bytes sent;

  // The caller's buffer is overwritten only on kComOk, matching the check in the fault tests that
  // a failed upload leaves its buffer as it was.
  int ReadConfig(Bytes& image) override {
    ++read_calls;
    if (read_result == link::kComOk) image = device_image;
    return read_result;
  }
  // Keeps only the first size bytes of the image. errorCode is written only for kComDeviceError
  // and only when a pointer is given.
  int WriteConfig(const Bytes& image, int size, int* errorCode) override {
    ++write_calls;
    sent.assign(image.begin(), image.begin() + size);
    if (write_result == link::kComDeviceError && errorCode != nullptr) *errorCode = device_error;
    return write_result;
  }
  // The trend path is not exercised here and always reports failure.
  int ReadTrend(Bytes&, int*) override { return link::kComFailed; }
};

// Members are built in declaration order, so port_ exists before com_ takes it and db_ before
// reader_ and writer_ take it.
class ConfigIoTest : public ::testing::Test {
 protected:
  test::FakePort port_;
  ScriptedCom com_{port_};
  ConfigDB db_;
  ConfigReader reader_{db_, com_};
  ConfigWriter writer_{db_, com_};
  TempDir dir_;
};

// File length by format version, and how one byte more or less is refused.
TEST_F(ConfigIoTest, ParameterFileSizePerFormatVersion) {
  // Formats 1.x, 2.0 and 2.1 take 1024 bytes, and 2.2 and later take 2048. For example, model code
  // 1200 is 1024 bytes at 2.1 and 2048 at 2.2.
  struct Case {
    int model_code;
    int major;
    int minor;
    std::size_t size;
  };
  const Case cases[] = {
      {200, 1, 0, 1024},  {100, 1, 1, 1024},  {1200, 2, 0, 1024}, {1200, 2, 1, 1024}, {1200, 2, 2, 2048},
      {2200, 2, 2, 2048}, {4200, 2, 3, 2048}, {210, 3, 0, 2048},  {110, 3, 1, 2048},  {6200, 3, 2, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model_code) + " format " + std::to_string(c.major) + "." + std::to_string(c.minor));
    // MakeImage takes model code, format major, format minor and total length.
    const Bytes image = MakeImage(c.model_code, c.major, c.minor, c.size);
    const std::string in = dir_.File("in.cfg");
    const std::string out = dir_.File("out.cfg");
    WriteWholeFile(in, AsText(image));
    ASSERT_EQ(reader_.ReadCfgFile(in), kReadOk);
    EXPECT_EQ(db_.GetState(), FromFile);
    EXPECT_EQ(db_.GetFileName(), in);
    ASSERT_EQ(writer_.WriteCfgFile(out), kWriteOk);
    EXPECT_EQ(ReadWholeFile(out), AsText(image));  // the file is the image, byte for byte

    // A length one byte over or one byte under the required one is refused as a bad image.
    Bytes longer = image;
    longer.push_back(0);
    WriteWholeFile(in, AsText(longer));
    EXPECT_EQ(reader_.ReadCfgFile(in), kReadBadImage);
    WriteWholeFile(in, AsText(image).substr(0, c.size - 1));
    EXPECT_EQ(reader_.ReadCfgFile(in), kReadBadImage);
  }
}

TEST_F(ConfigIoTest, ReadCfgFileRefusals) {
  std::filesystem::create_directory(dir_.Path() / "folder");
  Bytes badMagic = MakeImage(200, 3, 2, 2048);
  // Changing one of the first four bytes breaks the image's magic number.
  badMagic[3] = 0xD3;
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // nullopt: no file written
    std::string path;
    int result;
  };
  const Case cases[] = {
      {"1.1 with model code 100, 1024 bytes", AsText(MakeImage(100, 1, 1, 1024)), "a.cfg", kReadOk},
      {"the same with a byte appended", AsText(MakeImage(100, 1, 1, 1024)) + '\0', "a.cfg", kReadBadImage},
      {"first 1024 bytes of a 3.2 image", AsText(MakeImage(6200, 3, 2, 2048)).substr(0, 1024), "a.cfg", kReadBadImage},
      {"empty file", "", "a.cfg", kReadBadImage},
      {"ten bytes", AsText(MakeImage(200, 3, 2, 10)), "a.cfg", kReadBadImage},
      {"wrong magic", AsText(badMagic), "a.cfg", kReadBadImage},
      {"unknown model code", AsText(MakeImage(5200, 3, 2, 2048)), "a.cfg", kReadNotAccepted},
      {"version the model does not take", AsText(MakeImage(1200, 1, 1, 1024)), "a.cfg", kReadNotAccepted},
      {"missing file", std::nullopt, "missing.cfg", kReadCannotOpen},
      {"a folder", std::nullopt, "folder", kReadCannotOpen},
      {"a file far too long", std::string(1 << 20, 'x'), "a.cfg", kReadBadImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(c.path);
    if (c.contents) WriteWholeFile(path, *c.contents);
    EXPECT_EQ(reader_.ReadCfgFile(path), c.result);
  }
}

// The good image is an RT610X one (model code 6200), whose model index is 9. Later reads that fail
// must not disturb the state, file name or model.
TEST_F(ConfigIoTest, AFailedReadLeavesTheDatabaseAsItWas) {
  const std::string good = dir_.File("good.cfg");
  WriteWholeFile(good, AsText(MakeImage(6200, 3, 2, 2048, 2, 10)));
  ASSERT_EQ(reader_.ReadCfgFile(good), kReadOk);
  WriteWholeFile(dir_.File("bad.cfg"), "");
  EXPECT_EQ(reader_.ReadCfgFile(dir_.File("bad.cfg")), kReadBadImage);
  EXPECT_EQ(reader_.ReadCfgFile(dir_.File("none.cfg")), kReadCannotOpen);
  EXPECT_EQ(db_.GetState(), FromFile);
  EXPECT_EQ(db_.GetFileName(), good);
  EXPECT_EQ(db_.GetModelIndex(), 9);
}

TEST_F(ConfigIoTest, UnreadableFile) {
  const std::string path = dir_.File("secret.cfg");
  WriteWholeFile(path, AsText(MakeImage(200, 3, 2, 2048)));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // A user who can still read a mode-0 file, such as root, cannot show the refusal, so the test is
  // skipped.
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads any file (root)";
  EXPECT_EQ(reader_.ReadCfgFile(path), kReadCannotOpen);
}

// Each case uses a fresh ConfigDB, so the state reflects only that upload. kComPortFailed and any
// unlisted code, such as -3, become kReadPortFailed, and kComFailed becomes kReadCommFailed. A
// received image of the wrong length or an unknown model is refused, just as from a file.
TEST_F(ConfigIoTest, Upload) {
  struct Case {
    const char* name;
    int com_result;
    Bytes image;
    int result;
  };
  const Case cases[] = {
      {"1024-byte upload of format 1.1", link::kComOk, MakeImage(100, 1, 1, 1024), kReadOk},
      {"2048 bytes of format 1.1", link::kComOk, MakeImage(100, 1, 1, 2048), kReadBadImage},
      {"nothing received", link::kComOk, {}, kReadBadImage},
      {"unknown model", link::kComOk, MakeImage(5200, 3, 2, 2048), kReadNotAccepted},
      {"port cannot be opened", link::kComPortFailed, {}, kReadPortFailed},
      {"communication failed", link::kComFailed, {}, kReadCommFailed},
      {"any other failure", -3, {}, kReadPortFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDB db;
    ConfigReader reader(db, com_);
    com_.read_result = c.com_result;
    com_.device_image = c.image;
    EXPECT_EQ(reader.Upload(), c.result);
    EXPECT_EQ(db.GetState(), c.result == kReadOk ? FromDevice : NoData);
  }
}

// The written file keeps the length of the uploaded image instead of padding it to 2048.
TEST_F(ConfigIoTest, A1024ByteUploadIsWrittenAsA1024ByteFile) {
  com_.device_image = MakeImage(100, 1, 1, 1024);
  ASSERT_EQ(reader_.Upload(), kReadOk);
  const std::string out = dir_.File("KRT410.cfg");
  ASSERT_EQ(writer_.WriteCfgFile(out), kWriteOk);
  EXPECT_EQ(std::filesystem::file_size(out), 1024u);
  EXPECT_EQ(ReadWholeFile(out), AsText(com_.device_image));
}

// With no configuration loaded, every writer call returns kWriteNothing before touching a file or
// the device. An existing CSV keeps its contents and deviceError keeps its sentinel.
TEST_F(ConfigIoTest, NothingIsTouchedWithoutAConfiguration) {
  const std::string cfg = dir_.File("out.cfg");
  const std::string csv = dir_.File("out.csv");
  WriteWholeFile(csv, "previous");
  int deviceError = 77;
  EXPECT_EQ(writer_.WriteCfgFile(cfg), kWriteNothing);
  EXPECT_EQ(writer_.ExportCsv(csv), kWriteNothing);
  EXPECT_EQ(writer_.Download(deviceError), kWriteNothing);
  EXPECT_FALSE(std::filesystem::exists(cfg));
  EXPECT_EQ(ReadWholeFile(csv), "previous");
  EXPECT_EQ(com_.read_calls, 0);
  EXPECT_EQ(com_.write_calls, 0);
  EXPECT_EQ(deviceError, 77);
}

// Covers a missing parent folder, a path that is a folder, and a read-only folder. The last is
// checked only when write access is really denied, since root bypasses the mode.
TEST_F(ConfigIoTest, WriteCfgFileErrors) {
  com_.device_image = MakeImage(6200, 3, 2, 2048);
  ASSERT_EQ(reader_.Upload(), kReadOk);
  std::filesystem::create_directory(dir_.Path() / "folder");
  EXPECT_EQ(writer_.WriteCfgFile(dir_.File("missing/out.cfg")), kWriteCannotCreate);
  EXPECT_EQ(writer_.WriteCfgFile(dir_.File("folder")), kWriteCannotCreate);

  const auto locked = dir_.Path() / "locked";
  std::filesystem::create_directory(locked);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  if (::access(locked.c_str(), W_OK) != 0) {
    EXPECT_EQ(writer_.WriteCfgFile((locked / "out.cfg").string()), kWriteCannotCreate);
  }
}

// A disk that fills up in the middle of the file.
class FullDisk : public FileSystem {
 public:
  // Lets a total of 512 bytes through per instance, then fails with ENOSPC. A request crossing the
  // limit is cut short: a first 2048-byte write returns 512, and the next call returns -1.
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (done_ >= 512) {
      errno = ENOSPC;
      return -1;
    }
    const ssize_t n = FileSystem::Write(fd, data, std::min<std::size_t>(size, 512 - done_));
    if (n > 0) done_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t done_ = 0;
};

// Each writer gets a fresh FullDisk so its 512-byte budget starts at zero. The failed writes must
// leave both old files untouched and add no temporary file, so the folder still holds exactly two
// entries.
TEST_F(ConfigIoTest, AFailedWriteKeepsThePreviousFile) {
  com_.device_image = MakeImage(6200, 3, 2, 2048);
  ASSERT_EQ(reader_.Upload(), kReadOk);
  const std::string cfg = dir_.File("RT610X.cfg");
  const std::string csv = dir_.File("RT610X.csv");
  const std::string previous(2048, '\xA5');
  WriteWholeFile(cfg, previous);
  WriteWholeFile(csv, previous);
  {
    FullDisk disk;
    ConfigWriter writer(db_, com_, disk);
    EXPECT_EQ(writer.WriteCfgFile(cfg), kWriteFailed);
  }
  {
    FullDisk disk;
    ConfigWriter writer(db_, com_, disk);
    EXPECT_EQ(writer.ExportCsv(csv), kWriteFailed);
  }
  EXPECT_EQ(ReadWholeFile(cfg), previous);
  EXPECT_EQ(ReadWholeFile(csv), previous);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}

TEST_F(ConfigIoTest, ExportCsvWritesTheListingWithCrLf) {
  com_.device_image = MakeImage(6200, 3, 2, 2048);
  ASSERT_EQ(reader_.Upload(), kReadOk);
  std::string listing;
  // The database's listing uses bare LF, which is what lets the export's CR LF be checked against
  // it.
  ASSERT_EQ(db_.WriteListing(listing), 0);
  ASSERT_FALSE(listing.empty());
  ASSERT_EQ(listing.find('\r'), std::string::npos);

  const std::string csv = dir_.File("RT610X.csv");
  WriteWholeFile(csv, "an older listing");
  ASSERT_EQ(writer_.ExportCsv(csv), kWriteOk);
  const std::string file = ReadWholeFile(csv);
  // Every line ends in CR LF, there is no byte-order mark, and dropping the
  // CRs gives the listing back.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '\n') continue;
    ++lines;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(file[i - 1], '\r') << "at byte " << i;
  }
  // One CR LF per listing line, and nothing but CRs is added.
  EXPECT_EQ(lines, static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')));
  EXPECT_NE(file.substr(0, 3), "\xEF\xBB\xBF");
  std::string withoutCr = file;
  withoutCr.erase(std::remove(withoutCr.begin(), withoutCr.end(), '\r'), withoutCr.end());
  EXPECT_EQ(withoutCr, listing);
  EXPECT_EQ(writer_.ExportCsv(dir_.File("missing/x.csv")), kWriteCannotCreate);
}

// The UTF-8 export must equal the default Shift JIS export converted to UTF-8 with a byte-order
// mark in front.
TEST_F(ConfigIoTest, ExportCsvInUtf8IsTheShiftJisFileConvertedAfterAByteOrderMark) {
  com_.device_image = MakeImage(6200, 3, 2, 2048);
  ASSERT_EQ(reader_.Upload(), kReadOk);
  ASSERT_EQ(writer_.ExportCsv(dir_.File("sjis.csv")), kWriteOk);
  ASSERT_EQ(writer_.ExportCsv(dir_.File("utf8.csv"), CsvEncoding::kUtf8), kWriteOk);
  const std::string sjis = ReadWholeFile(dir_.File("sjis.csv"));
  const std::string utf8 = ReadWholeFile(dir_.File("utf8.csv"));
  EXPECT_EQ(utf8, "\xEF\xBB\xBF" + test::Utf8FromSjis(sjis));
  EXPECT_EQ(writer_.ExportCsv(dir_.File("missing/x.csv"), CsvEncoding::kUtf8), kWriteCannotCreate);
}

class DownloadTest : public ConfigIoTest {
 protected:
  // The device hands out an RT610X 3.2 image, and the configuration is loaded from a file of the
  // same model and format, so each download starts from an accepted configuration.
  void SetUp() override {
    com_.device_image = MakeImage(6200, 3, 2, 2048, 1, 50);
    const std::string in = dir_.File("own.cfg");
    WriteWholeFile(in, AsText(MakeImage(6200, 3, 2, 2048)));
    ASSERT_EQ(reader_.ReadCfgFile(in), kReadOk);
  }
};

// The download first uploads the device's image and checks it like a file. Any failure there ends
// the download with no write: a wrong length or empty image is a bad image, and an unknown model
// or a format the model does not take (RT610X takes 3.2, not 3.1) is refused. Only failures of the
// write itself come after one image has been sent.
TEST_F(DownloadTest, ResultsOfBothDeviceExchanges) {
  Bytes wrongSize = MakeImage(6200, 3, 2, 1024);
  struct Case {
    const char* name;
    int read_result;
    Bytes device_image;
    int write_result;
    int result;
    int writes;  // images sent
  };
  const Case cases[] = {
      {"success", link::kComOk, MakeImage(6200, 3, 2, 2048), link::kComOk, kWriteOk, 1},
      {"port cannot be opened for the upload", link::kComPortFailed, {}, link::kComOk, kWritePortFailed, 0},
      {"upload fails", link::kComFailed, {}, link::kComOk, kWriteCommFailed, 0},
      {"device image with unknown model", link::kComOk, MakeImage(5200, 3, 2, 2048), link::kComOk, kWriteNotAccepted,
       0},
      {"device image of a version its model does not take", link::kComOk, MakeImage(6200, 3, 1, 2048), link::kComOk,
       kWriteNotAccepted, 0},
      {"device image of the wrong size", link::kComOk, wrongSize, link::kComOk, kWriteBadImage, 0},
      {"empty device image", link::kComOk, {}, link::kComOk, kWriteBadImage, 0},
      {"port cannot be opened for the download", link::kComOk, MakeImage(6200, 3, 2, 2048), link::kComPortFailed,
       kWritePortFailed, 1},
      {"download fails", link::kComOk, MakeImage(6200, 3, 2, 2048), link::kComFailed, kWriteCommFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    com_.read_result = c.read_result;
    com_.device_image = c.device_image;
    com_.write_result = c.write_result;
    // The call count is reset so each case counts only its own writes.
    com_.write_calls = 0;
    int deviceError = 77;
    EXPECT_EQ(writer_.Download(deviceError), c.result);
    EXPECT_EQ(com_.write_calls, c.writes);
    EXPECT_EQ(deviceError, 77);  // written only with a device error
  }
}

// The device error code from WriteConfig is passed out through deviceError.
TEST_F(DownloadTest, DeviceError3) {
  com_.write_result = link::kComDeviceError;
  com_.device_error = 3;
  int deviceError = 0;
  EXPECT_EQ(writer_.Download(deviceError), kWriteDeviceError);
  EXPECT_EQ(deviceError, 3);
}

// The callback sees the uploaded image and the merged image to send before anything is written.
// Whatever it returns other than kWriteOk becomes the result, and nothing is sent. The sent
// out-parameter is filled only when the image was written.
TEST_F(DownloadTest, TheDecisionSeesBothImagesAndCanStopTheDownload) {
  com_.device_image = MakeImage(6200, 3, 2, 2048, 1, 50);
  for (const int decision : {kWriteOk, kWriteDeclined, kWriteBackupFailed}) {
    SCOPED_TRACE(decision);
    com_.write_calls = 0;
    com_.sent.clear();
    Bytes seenDevice;
    Bytes seenToSend;
    int deviceError = 0;
    Bytes sent;
    const int result = writer_.Download(deviceError, &sent, [&](const Bytes& device, const Bytes& toSend) {
      seenDevice = device;
      seenToSend = toSend;
      EXPECT_EQ(com_.write_calls, 0);  // asked before anything is written
      return decision;
    });
    EXPECT_EQ(result, decision);
    EXPECT_EQ(seenDevice, com_.device_image);
    EXPECT_EQ(seenToSend.size(), 2048u);
    // The device's header and LCD version stay in the image sent.
    EXPECT_TRUE(std::equal(seenToSend.begin(), seenToSend.begin() + 32, com_.device_image.begin()));
    EXPECT_EQ(com_.write_calls, decision == kWriteOk ? 1 : 0);
    if (decision == kWriteOk) {
      EXPECT_EQ(com_.sent, seenToSend);
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

// When the device keeps a 1024-byte image, the image to send is cut to the device's length even
// though the loaded configuration is 2048 bytes.
TEST_F(ConfigIoTest, TheDecisionGetsTheDevicesImageAtItsStoredSize) {
  // A format 1.1 device (1024 bytes) and a configuration of format 3.2 (2048).
  const Bytes device = MakeImage(200, 1, 1, 1024, 1, 0);
  com_.device_image = device;
  const std::string in = dir_.File("own.cfg");
  WriteWholeFile(in, AsText(MakeImage(200, 3, 2, 2048)));
  ASSERT_EQ(reader_.ReadCfgFile(in), kReadOk);
  Bytes seenDevice;
  Bytes seenToSend;
  int deviceError = 0;
  const int result = writer_.Download(deviceError, nullptr, [&](const Bytes& d, const Bytes& s) {
    seenDevice = d;
    seenToSend = s;
    return kWriteDeclined;
  });
  ASSERT_EQ(result, kWriteDeclined);
  EXPECT_EQ(seenDevice, device);
  EXPECT_EQ(seenToSend.size(), 1024u);
  EXPECT_EQ(com_.write_calls, 0);
}

// Verify uploads again and compares the result with what was sent. A change in a listed setting,
// such as the node address, fails the check and is recorded in differences. A change elsewhere,
// such as a reserved byte, is only counted in other_bytes. Upload failures map as in Download.
TEST_F(DownloadTest, VerifyComparesTheListedSettingsAndCountsTheRest) {
  int deviceError = 0;
  Bytes sent;
  ASSERT_EQ(writer_.Download(deviceError, &sent), kWriteOk);
  struct Case {
    const char* name;
    std::size_t offset;  // the byte the device holds otherwise; 0: none
    int read_result;
    int result;
    std::size_t differences;
    std::size_t other_bytes;
  };
  const Case cases[] = {
      {"the same image", 0, link::kComOk, kWriteOk, 0, 0},
      {"a reserved byte (123)", 123, link::kComOk, kWriteOk, 0, 1},
      {"the node address (122)", 122, link::kComOk, kWriteVerifyFailed, 1, 0},
      {"upload fails", 0, link::kComFailed, kWriteCommFailed, 0, 0},
      {"port cannot be opened", 0, link::kComPortFailed, kWritePortFailed, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    com_.device_image = sent;
    // Incrementing a byte always changes it, wrapping 0xFF to 0x00.
    if (c.offset != 0) ++com_.device_image[c.offset];
    com_.read_result = c.read_result;
    ReadBackCheck check;
    EXPECT_EQ(writer_.Verify(sent, check), c.result);
    EXPECT_EQ(check.differences.size(), c.differences);
    EXPECT_EQ(check.other_bytes, c.other_bytes);
  }
}

// The bytes of `image` in [first, last], for readable comparisons.
Bytes Range(const Bytes& image, std::size_t first, std::size_t last) {
  // The +1 makes last inclusive, so last must be below the image size.
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(first),
               image.begin() + static_cast<std::ptrdiff_t>(last + 1));
}

// Two images that differ in every byte of the body.
Bytes Patterned(Bytes image, int factor, int offset) {
  // The header (bytes 0 to 31) is left alone. With factor 7 and offset 200 against factor 13 and
  // offset 5, two bytes at the same index differ by 6i - 195 mod 256, which is odd and so never
  // zero.
  for (std::size_t i = 32; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * factor + offset);
  return image;
}

TEST_F(ConfigIoTest, TheDeviceReceivesItsOwnImageWithTheConfigurationMergedIn) {
  struct Case {
    const char* name;
    Bytes device;
    std::vector<std::pair<std::size_t, std::size_t>> from_own;  // inclusive ranges
  };
  // The ranges of a 2048-byte image taken from the configuration. They skip bytes such as 67, 113
  // and 122 to 147, which stay the device's.
  const std::vector<std::pair<std::size_t, std::size_t>> full = {
      {32, 66}, {68, 112}, {114, 121}, {148, 179}, {183, 192}, {200, 223}, {288, 1408}, {1410, 1411}, {1652, 1663}};
  std::vector<std::pair<std::size_t, std::size_t>> withRanges = full;
  // Forty five-byte ranges spaced six bytes apart, from 1412-1416 up to 1646-1650, so every sixth
  // byte stays the device's.
  for (std::size_t k = 0; k < 40; ++k) withRanges.push_back({1412 + 6 * k, 1412 + 6 * k + 4});
  const Case cases[] = {
      {"RT610X device of format 3.2", Patterned(MakeImage(6200, 3, 2, 2048, 1, 50), 7, 200), withRanges},
      {"KRT610 device of format 1.1 (1024 bytes)",
       Patterned(MakeImage(200, 1, 1, 1024, 1, 0), 7, 200),
       {{32, 66}, {68, 112}, {114, 121}, {148, 179}, {183, 192}, {200, 223}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The configuration: a KRT610 file of format 3.2 with its own values everywhere.
    ConfigDB db;
    ConfigReader reader(db, com_);
    ConfigWriter writer(db, com_);
    const std::string in = dir_.File("own.cfg");
    WriteWholeFile(in, AsText(Patterned(MakeImage(200, 3, 2, 2048), 13, 5)));
    ASSERT_EQ(reader.ReadCfgFile(in), kReadOk);
    Bytes own;
    // CopyImage returns 0 on success and gives the configuration's own bytes to compare against.
    ASSERT_EQ(db.CopyImage(own), 0);

    com_.device_image = c.device;
    com_.write_result = link::kComOk;
    int deviceError = 0;
    Bytes reported;
    ASSERT_EQ(writer.Download(deviceError, &reported), kWriteOk);
    const Bytes& sent = com_.sent;
    // The image sent has the device's length, and the pointer passed to Download receives exactly
    // the bytes sent.
    ASSERT_EQ(sent.size(), c.device.size());
    EXPECT_EQ(reported, sent);

    // Marks every byte covered by an own range, so the loop that follows checks all the others
    // against the device.
    std::vector<bool> fromOwn(sent.size(), false);
    for (const auto& [first, last] : c.from_own) {
      SCOPED_TRACE("own bytes " + std::to_string(first) + " to " + std::to_string(last));
      EXPECT_EQ(Range(sent, first, last), Range(own, first, last));
      for (std::size_t i = first; i <= last; ++i) fromOwn[i] = true;
    }
    // Everything else, the header and the communication block included, is the device's.
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (!fromOwn[i]) {
        EXPECT_EQ(sent[i], c.device[i]) << "device byte " << i;
      }
    }
    EXPECT_EQ(Range(sent, 0, 31), Range(c.device, 0, 31));
    EXPECT_EQ(Range(sent, 122, 147), Range(c.device, 122, 147));
  }
}

}  // namespace
}  // namespace krt
