#pragma once
// Procedures that move a configuration between the database, parameter
// files, CSV listing files and the device.

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "base/atomic_file.hpp"
#include "base/csv_encoding.hpp"
#include "link/rt_com.hpp"
#include "store/config_db.hpp"
#include "store/image_compare.hpp"

namespace krt {

// No parameter file is longer than the largest image; reading stops one byte
// beyond it, which is enough to refuse the file (and a device node or a huge
// file given by mistake never fills the memory).
inline constexpr std::size_t kMaxCfgFileRead = 2048 + 1;

// ConfigReader results.
inline constexpr int kReadOk = 0;
inline constexpr int kReadCannotOpen = -1;     // the file cannot be opened
inline constexpr int kReadFailed = -2;         // the file opened but reading it failed
inline constexpr int kReadNotAccepted = -3;    // model code or format version not accepted
inline constexpr int kReadBadImage = -4;       // empty, too short, wrong magic or wrong size
inline constexpr int kReadInternalError = -5;  // reserved for a fault of the program; not returned today
inline constexpr int kReadPortFailed = -6;     // the serial port could not be opened
inline constexpr int kReadCommFailed = -7;     // the exchange with the device failed

// ConfigWriter results.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteCannotCreate = -1;   // the file cannot be created
inline constexpr int kWriteFailed = -2;         // writing failed; any previous file is kept
inline constexpr int kWriteNothing = -3;        // no configuration to write
inline constexpr int kWritePortFailed = -4;     // the serial port could not be opened
inline constexpr int kWriteCommFailed = -5;     // an exchange with the device failed, or it refused the download
inline constexpr int kWriteDeviceError = -7;    // the device reported an error code after the download
inline constexpr int kWriteNotAccepted = -8;    // the device's image is of a model or format not accepted
inline constexpr int kWriteBadImage = -9;       // the device's image is malformed
inline constexpr int kWriteDeclined = -10;      // the caller's decision stopped the download; nothing was sent
inline constexpr int kWriteBackupFailed = -11;  // the device's configuration could not be backed up; nothing was sent
inline constexpr int kWriteVerifyFailed = -12;  // after the download the device holds other listed settings than sent

// Made by the caller between the merge and the write, with the device's
// present image and the image about to be sent (both at their stored size):
// kWriteOk sends it, a negative writer result ends the download unsent.
using DownloadDecision = std::function<int(const Bytes& deviceImage, const Bytes& toSend)>;

// Where a download keeps the device's previous configuration, and what became of it.
struct DownloadBackup {
  std::string folder;                // empty: no backup
  std::function<std::time_t()> now;  // the time it is named after; empty: the clock
  std::string path;                  // the backup, once written
  FileProblem problem;               // why it could not be written
};

// The decision every front end makes: what the download would change is
// worked out and handed to `approve` (kWriteOk goes on, kWriteDeclined or
// another result stops it), then the device's image is backed up.
DownloadDecision ApproveThenBackUp(std::function<int(const ImageComparison& change)> approve, DownloadBackup& backup);

// What reading a device back after a download found.
struct ReadBackCheck : ImageComparison {
  // Why the image read back does not load (kWriteNotAccepted or
  // kWriteBadImage): the device holds other than was sent. 0 when it loads.
  int refused = 0;
};

class ConfigReader {
 public:
  ConfigReader(ConfigDB& db, link::RTCom& com) : db_(db), com_(com) {}
  virtual ~ConfigReader() = default;

  // kReadOk, kReadCannotOpen, kReadFailed, kReadNotAccepted or kReadBadImage.
  int ReadCfgFile(const std::string& path);
  // kReadOk, kReadNotAccepted, kReadBadImage, kReadPortFailed or kReadCommFailed.
  int Upload();

  // Why the last file read failed: the path and the system's reason, or for
  // a file that is not a configuration the path and what was found in it.
  const FileProblem& LastFileProblem() const { return problem_; }
  // For a file read whole, or a device's image, that was refused: what was found in it.
  const ImageRefusal& LastRefusal() const { return refusal_; }

 private:
  ConfigDB& db_;
  link::RTCom& com_;
  FileProblem problem_;
  ImageRefusal refusal_;
};

class ConfigWriter {
 public:
  ConfigWriter(ConfigDB& db, link::RTCom& com) : db_(db), com_(com), files_(SystemFileSystem()) {}
  // Files are written through `files` (tests make it fail).
  ConfigWriter(ConfigDB& db, link::RTCom& com, FileSystem& files) : db_(db), com_(com), files_(files) {}
  virtual ~ConfigWriter() = default;

  // kWriteOk, kWriteCannotCreate, kWriteFailed or kWriteNothing.
  int WriteCfgFile(const std::string& path);
  // kWriteOk, kWriteNothing, kWritePortFailed, kWriteCommFailed,
  // kWriteDeviceError (deviceError set), kWriteNotAccepted or kWriteBadImage.
  int Download(int& deviceError) { return Download(deviceError, nullptr); }
  // As above; `sent` (when given) receives exactly the bytes sent to the
  // device (its own image with the configuration merged in), once sent.
  int Download(int& deviceError, Bytes* sent) { return Download(deviceError, sent, nullptr); }
  // As above; `decide` (when given) is asked before anything is sent.
  int Download(int& deviceError, Bytes* sent, const DownloadDecision& decide);
  // After a download: uploads the device's image again and compares it with
  // `sent` row by row. kWriteOk when the settings are the same (bytes outside
  // the listing may differ: see check.other_bytes); kWriteVerifyFailed when
  // rows or settings the listing shows alike differ (check.hidden_bytes), or
  // the image read back does not load (check.refused);
  // kWritePortFailed or kWriteCommFailed when it cannot be read.
  int Verify(const Bytes& sent, ReadBackCheck& check);
  // kWriteOk, kWriteCannotCreate, kWriteFailed or kWriteNothing.
  int ExportCsv(const std::string& path, CsvEncoding encoding = CsvEncoding::kShiftJis);

  // False: an existing file is never replaced (the write fails with -1 and
  // LastFileProblem() says why). True by default.
  void SetReplace(bool replace) { options_.replace = replace; }
  // Why the last file write failed: the path and the system's reason.
  // When a download was refused for the device's own image: what was found in it.
  const ImageRefusal& LastDeviceRefusal() const { return device_refusal_; }
  const FileProblem& LastFileProblem() const { return problem_; }
  // Whether the last CSV written shows U+FFFD for device bytes that are not Shift-JIS.
  bool LastTextReplaced() const { return replaced_; }

 private:
  int WriteFile(const std::string& path, std::string_view contents);

  ConfigDB& db_;
  link::RTCom& com_;
  FileSystem& files_;
  FileWriteOptions options_;
  ImageRefusal device_refusal_;
  FileProblem problem_;
  bool replaced_ = false;
};

}  // namespace krt
