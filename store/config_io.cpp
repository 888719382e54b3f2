/*
 * Moves configurations between the shared ConfigDB, files and the device. ConfigReader reads a
 * bounded parameter file or uploads from the device and loads the result, keeping the file problem
 * and the image refusal for messages. ConfigWriter takes the loaded image: it writes files through
 * FileSystem, or downloads by reading the device's image, merging into it, asking an optional
 * decision, then sending. Verify reads the device again and compares the result with what Download
 * placed in `sent`. Results from lower layers are turned into this layer's codes through CodeMap
 * tables.
 */
#include "store/config_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "base/model_table.hpp"
#include "store/backup.hpp"

namespace krt {

namespace {

// One translation of a lower layer's code into this layer's.
struct CodeMap {
  int from;
  int to;
};

// The first matching row wins; a code no row names gives `otherwise`. For example, kDbNotAccepted
// matches no row of kReadDbCodes and becomes kReadNotAccepted.
int Translate(int code, std::span<const CodeMap> table, int otherwise) {
  for (const CodeMap& row : table) {
    if (row.from == code) return row.to;
  }
  return otherwise;
}

// Database result -> reader result (file read and upload).
constexpr CodeMap kReadDbCodes[] = {{kDbBadImage, kReadBadImage}};
constexpr int kReadDbOther = kReadNotAccepted;
// RTCom result of the upload -> reader result.
constexpr CodeMap kUploadComCodes[] = {{link::kComFailed, kReadCommFailed}};
constexpr int kUploadComOther = kReadPortFailed;
// Database result of the merge -> writer result.
constexpr CodeMap kMergeDbCodes[] = {{kDbBadImage, kWriteBadImage}};
constexpr int kMergeDbOther = kWriteNotAccepted;
// RTCom result of either half of the download -> writer result.
constexpr CodeMap kDownloadComCodes[] = {{link::kComDeviceError, kWriteDeviceError},
                                         {link::kComFailed, kWriteCommFailed}};
constexpr int kDownloadComOther = kWritePortFailed;
// File writer result -> writer result (the same numbers, kept explicit).
// A name that is taken cannot be created.
constexpr CodeMap kFileCodes[] = {
    {kFileCannotCreate, kWriteCannotCreate}, {kFileWriteFailed, kWriteFailed}, {kFileExists, kWriteCannotCreate}};

// Any non-negative database result counts as success.
int ReadDbResult(int result) {
  return result < 0 ? Translate(result, kReadDbCodes, kReadDbOther) : kReadOk;
}

// A negative code no row names becomes kWriteFailed.
int FileResult(int result) {
  return result < 0 ? Translate(result, kFileCodes, kWriteFailed) : kWriteOk;
}

}  // namespace

int ConfigReader::ReadCfgFile(const std::string& path) {
  // Preset with the path, so each failure below names the file.
  problem_ = {path, 0, {}, {}};
  refusal_ = {};
  // Opened without blocking, so a device node given by mistake cannot hang
  // the open; only files and pipes (a shell's process substitution) are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    problem_.error = errno;
    return kReadCannotOpen;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    // If fstat fails, `info` stays zeroed, S_ISDIR is false and EINVAL is reported.
    problem_.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    problem_.note = "only a file or a pipe is read";
    ::close(fd);
    return kReadCannotOpen;
  }
  // A pipe goes back to blocking, so reads wait for its writer instead of failing with EAGAIN. A
  // regular file is left as opened.
  if (S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes bytes;
  bool failed = false;
  std::uint8_t buffer[4096];
  // Reading stops at end of file (n == 0), on an error, or at kMaxCfgFileRead bytes; EINTR
  // retries. A 5000-byte file stops at the limit and is then refused for its size.
  while (bytes.size() < kMaxCfgFileRead) {
    const std::size_t want = std::min(sizeof buffer, kMaxCfgFileRead - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      problem_.error = errno;
    }
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  // A disk error is reported as such, not as illegal data in a cut-off image.
  if (failed) return kReadFailed;
  // The file was read, so any problem from here on is the refusal set below.
  problem_ = {};
  refusal_ = {};
  const int loaded = ReadDbResult(db_.LoadFromFile(bytes, path));
  if (loaded == kReadNotAccepted || loaded == kReadBadImage) {
    // The file read whole but is refused: name it and what was found in it.
    refusal_ = db_.WhyRefused(bytes);
    if (refusal_.pattern != nullptr) problem_ = {path, 0, DescribeRefusal(refusal_), {}};
  }
  return loaded;
}

// A device failure is translated before anything is loaded; problem_ is not touched.
int ConfigReader::Upload() {
  refusal_ = {};
  Bytes bytes;
  const int com = com_.ReadConfig(bytes);
  if (com < 0) return Translate(com, kUploadComCodes, kUploadComOther);
  const int loaded = ReadDbResult(db_.LoadFromDevice(bytes));
  if (loaded == kReadNotAccepted || loaded == kReadBadImage) refusal_ = db_.WhyRefused(bytes);
  return loaded;
}

// Only the stored size is written, which may be less than the copied buffer holds.
int ConfigWriter::WriteCfgFile(const std::string& path) {
  Bytes bytes;
  if (db_.CopyImage(bytes) < 0 || bytes.empty()) return kWriteNothing;
  const int size = db_.GetStoredSize(bytes);
  if (size <= 0 || static_cast<std::size_t>(size) > bytes.size()) return kWriteNothing;
  return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(size)));
}

int ConfigWriter::Download(int& deviceError, Bytes* sent, const DownloadDecision& decide) {
  Bytes own;
  if (db_.CopyImage(own) < 0 || own.empty()) return kWriteNothing;

  Bytes device;
  const int read = com_.ReadConfig(device);
  if (read < 0) return Translate(read, kDownloadComCodes, kDownloadComOther);

  device_refusal_ = {};
  // Kept before the merge, because MergeIntoDeviceImage changes `device` in place; the refusal
  // reason and the decision need the image as it was.
  const Bytes present = device;
  const int merged = db_.MergeIntoDeviceImage(device, own);
  if (merged < 0) {
    // The loaded configuration was accepted when it was read: the device's is the one refused.
    device_refusal_ = db_.WhyRefused(present);
    return Translate(merged, kMergeDbCodes, kMergeDbOther);
  }

  const int size = db_.GetStoredSize(device);
  if (size <= 0 || static_cast<std::size_t>(size) > device.size()) return kWriteBadImage;
  if (decide) {
    const auto storedSize = static_cast<std::size_t>(size);
    // Cut to the stored size, or shorter when the device sent fewer bytes.
    const Bytes before(present.begin(),
                       present.begin() + static_cast<std::ptrdiff_t>(std::min(storedSize, present.size())));
    const Bytes after(device.begin(), device.begin() + size);
    const int decision = decide(before, after);
    // A negative decision is returned unchanged; any other value goes on to the send.
    if (decision < 0) return decision;
  }
  // Filled before WriteConfig runs, so `sent` holds these bytes even when the write then fails.
  if (sent != nullptr) sent->assign(device.begin(), device.begin() + size);

  int error = 0;
  const int written = com_.WriteConfig(device, size, &error);
  if (written < 0) {
    const int result = Translate(written, kDownloadComCodes, kDownloadComOther);
    // deviceError is written only for a device-reported error.
    if (result == kWriteDeviceError) deviceError = error;
    return result;
  }
  return kWriteOk;
}

DownloadDecision ApproveThenBackUp(std::function<int(const ImageComparison& change)> approve, DownloadBackup& backup) {
  // `backup` is captured by reference, so it must outlive the returned decision; its path and
  // problem are written there. An empty folder skips the backup. The file is named after the
  // device's old model.
  return [approve = std::move(approve), &backup](const Bytes& deviceImage, const Bytes& toSend) {
    ImageComparison change;
    if (CompareImages(deviceImage, toSend, change) < 0) return kWriteBadImage;
    if (const int approved = approve(change); approved != kWriteOk) return approved;
    if (backup.folder.empty()) return kWriteOk;
    const std::time_t when = backup.now ? backup.now() : std::time(nullptr);
    const std::string model(models::NameOf(change.old_model));
    if (WriteBackupAt(backup.folder, model, when, deviceImage, backup.path, backup.problem) != kBackupOk)
      return kWriteBackupFailed;
    return kWriteOk;
  };
}

int ConfigWriter::Verify(const Bytes& sent, ReadBackCheck& check) {
  check = {};
  Bytes back;
  const int read = com_.ReadConfig(back);
  if (read < 0) return Translate(read, kDownloadComCodes, kDownloadComOther);
  // A refusing comparison is translated with the merge table into check.refused, for example
  // kDbBadImage into kWriteBadImage.
  if (const int compared = CompareImages(sent, back, check); compared < 0) {
    check.refused = Translate(compared, kMergeDbCodes, kMergeDbOther);
    return kWriteVerifyFailed;
  }
  return check.SameSettings() ? kWriteOk : kWriteVerifyFailed;
}

int ConfigWriter::ExportCsv(const std::string& path, CsvEncoding encoding) {
  std::string text;
  // Cleared first, so an export that stops early reports false.
  replaced_ = false;
  if (db_.WriteListing(text) < 0 || text.empty()) return kWriteNothing;
  replaced_ = !EncodesExactly(text, encoding);
  return WriteFile(path, EncodeCsv(ToCrLf(text), encoding));
}

// options_.replace decides whether an existing file may be replaced; problem_ receives the reason
// for a failure.
int ConfigWriter::WriteFile(const std::string& path, std::string_view contents) {
  return FileResult(WriteFileAtomically(path, contents, files_, options_, &problem_));
}

}  // namespace krt
