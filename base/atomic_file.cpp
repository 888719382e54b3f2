#include "base/atomic_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "base/proc_stat.hpp"

namespace krt {

int FileSystem::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t FileSystem::Write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int FileSystem::Fsync(int fd) {
  return ::fsync(fd);
}
int FileSystem::Fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int FileSystem::Close(int fd) {
  return ::close(fd);
}
int FileSystem::Rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int FileSystem::RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}
int FileSystem::LinkUnnamed(int fd, const char* to) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
  if (linked == 0 || errno != ENOENT) return linked;
  // No /proc: the descriptor itself, which needs a privilege.
  return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
}
int FileSystem::Unlink(const char* path) {
  return ::unlink(path);
}
int FileSystem::Stat(const char* path, struct stat* info) {
  return ::stat(path, info);
}
int FileSystem::Lstat(const char* path, struct stat* info) {
  return ::lstat(path, info);
}
int FileSystem::Mkdir(const char* path, mode_t mode) {
  return ::mkdir(path, mode);
}
ssize_t FileSystem::ReadLink(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}

FileSystem& SystemFileSystem() {
  // Stateless: every member forwards to the system call.
  static FileSystem system;
  return system;
}

std::string DescribeFileProblem(const FileProblem& problem) {
  std::string text = problem.path + ": ";
  if (problem.error == 0 && !problem.note.empty()) {
    text += problem.note;  // no system call failed: the note is the whole reason
  } else {
    text += problem.error != 0 ? std::strerror(problem.error) : "failed";
    if (!problem.note.empty()) text += " (" + problem.note + ")";
  }
  if (!problem.kept.empty()) text += "; the new data is kept in " + problem.kept;
  return text;
}

namespace {

// Large writes go out in pieces so a short write is retried, not lost.
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr int kTempNameAttempts = 64;
// As many links as the system follows on one path before it gives up.
constexpr int kMaxLinkHops = 40;
// Temporary files are named ".krtcfg-PID-XXXXXXXX.tmp": short whatever the
// target's name, and recognisable as ours once their writer is gone.
constexpr std::string_view kTempPrefix = ".krtcfg-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomLength = 8;
constexpr int kKeptNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t seed = 0;
  try {
    std::random_device device;
    seed = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  seed ^= static_cast<std::uint64_t>(::getpid()) << 20;
  std::mt19937_64 generator(seed);
  std::string suffix(kTempRandomLength, 'x');
  for (char& c : suffix) c = kLetters[generator() % (sizeof(kLetters) - 1)];
  return suffix;
}

std::string TempName(const std::string& folder) {
  return folder + "/" + std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + RandomSuffix() +
         std::string(kTempSuffix);
}

// The writer's process id when `name` is one of our temporary names.
pid_t TempOwner(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return 0;
  name.remove_prefix(kTempPrefix.size());
  if (name.size() <= kTempSuffix.size() || name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return 0;
  name.remove_suffix(kTempSuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != kTempRandomLength) return 0;
  pid_t pid = 0;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : name.substr(dash + 1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
  }
  return pid;
}

// When the process now holding `pid` started, in seconds since the epoch;
// nothing when that cannot be read.
std::optional<std::time_t> ProcessStart(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::vector<std::string> fields = ProcStatFields(line);
  if (fields.size() <= kProcStatStartTime) return std::nullopt;
  const unsigned long long ticks = std::strtoull(fields[kProcStatStartTime].c_str(), nullptr, 10);
  std::ifstream system("/proc/stat");
  long long boot = -1;
  for (std::string key; system >> key;) {
    if (key == "btime") {
      system >> boot;
      break;
    }
    system.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (boot < 0 || ticks == 0 || perSecond <= 0) return std::nullopt;
  return static_cast<std::time_t>(boot + static_cast<long long>(ticks / static_cast<unsigned long long>(perSecond)));
}

// A writer's temporary file is written after its writer started; a file this
// much older than the process now under its number was left by an earlier
// process of that number (the margin covers clock rounding, not more).
constexpr std::time_t kReusedPidMargin = 60;

// Whether the writer of a temporary file of ours is gone: no process has
// its number, or the process that has it started after the file was last
// written. A file whose writer may still run is kept.
bool WriterGone(pid_t pid, const struct stat& info) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::optional<std::time_t> started = ProcessStart(pid);
  return started && info.st_mtime + kReusedPidMargin < *started;
}

// Removes our own temporary files whose writer is gone (killed mid-write).
void RemoveStaleTemporaries(FileSystem& files, const std::string& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const pid_t pid = TempOwner(name);
    if (pid <= 0 || pid == ::getpid()) continue;
    const std::string path = it->path().string();
    struct stat info {};
    if (files.Lstat(path.c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (WriterGone(pid, info)) files.Unlink(path.c_str());
  }
}

bool WriteAll(FileSystem& files, int fd, std::string_view contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const std::size_t piece = std::min(kWriteChunk, contents.size() - done);
    const ssize_t n = files.Write(fd, contents.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; a folder that refuses fsync is no failure.
void SyncFolder(FileSystem& files, const std::string& folder) {
  const int fd = files.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  files.Fsync(fd);
  files.Close(fd);
}

// The descriptor a standard-stream name stands for, or -1.
int StreamNumber(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    int fd = 0;
    for (const char c : digits) fd = fd * 10 + (c - '0');
    return fd;
  }
  return -1;
}

OutputTarget Refused(const std::string& path, int error, std::string note = {}) {
  OutputTarget target;
  target.kind = OutputTarget::kRefused;
  target.file = path;
  target.problem = {path, error, std::move(note), {}};
  return target;
}

// The system refuses to follow such a link for anyone but its owner and the
// folder's owner (a link planted in /tmp); we never follow it either.
bool LinkProtected(const std::string& link, const struct stat& linkInfo) {
  struct stat folder {};
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return true;  // cannot check: not followed
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && linkInfo.st_uid != ::geteuid() && linkInfo.st_uid != folder.st_uid;
}

}  // namespace

OutputTarget InspectOutput(const std::string& path) {
  if (path.empty()) return Refused(path, ENOENT);
  if (path.back() == '/') return Refused(path, EISDIR);
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    if (const int stream = StreamNumber(current); stream >= 0) {
      struct stat info {};
      if (::fstat(stream, &info) != 0) return Refused(path, errno);
      OutputTarget target;
      target.kind = OutputTarget::kDirect;
      target.file = current;
      target.stream = stream;
      return target;
    }
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // Only a name that is not there is "absent"; any other failure means it cannot be checked.
      if (errno != ENOENT) return Refused(current, errno, "cannot be checked");
      struct stat folder {};
      if (::stat(FolderOf(current).c_str(), &folder) != 0) return Refused(current, errno);
      if (!S_ISDIR(folder.st_mode)) return Refused(current, ENOTDIR);
      OutputTarget target;
      target.kind = OutputTarget::kAbsent;
      target.file = current;  // a dangling link: the file it names is made
      return target;
    }
    if (S_ISLNK(info.st_mode)) {
      if (LinkProtected(current, info)) {
        return Refused(current, EACCES, "a link in a shared folder, owned by someone else, is not followed");
      }
      std::string next(PATH_MAX, '\0');
      const ssize_t n = ::readlink(current.c_str(), next.data(), next.size());
      if (n < 0) return Refused(current, errno, "cannot be checked");
      next.resize(static_cast<std::size_t>(n));
      if (next.empty()) return Refused(current, ENOENT);
      if (next.front() != '/') next.insert(0, FolderOf(current) + "/");
      current = next;
      continue;
    }
    OutputTarget target;
    target.file = current;
    if (S_ISDIR(info.st_mode)) return Refused(current, EISDIR);
    if (S_ISREG(info.st_mode)) {
      target.kind = OutputTarget::kRegular;
      target.links = info.st_nlink;
      target.read_only = (info.st_mode & 0222) == 0 || ::access(current.c_str(), W_OK) != 0;
      return target;
    }
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
      target.kind = OutputTarget::kDirect;
      return target;
    }
    return Refused(current, EINVAL, "neither a regular file, a character device nor a pipe");
  }
  return Refused(path, ELOOP);
}

std::string JoinedPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

namespace {

// Whose folders a link may be followed in and new folders made in: our own and root's.
bool Trusted(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

// The names of a path, in order; "." and empty ones left out.
void PushNames(std::vector<std::string>& names, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  // `names` is worked from its back.
  names.insert(names.end(), parts.rbegin(), parts.rend());
}

}  // namespace

int MakeFolders(const std::string& folder, std::string& resolved, FileProblem& problem, FileSystem& files) {
  problem = {};
  resolved.clear();
  const auto refuse = [&](int error, std::string note) {
    problem = {folder, error, std::move(note), {}};
    return kFileCannotCreate;
  };
  if (folder.empty()) return refuse(ENOENT, {});
  std::string current = folder.front() == '/' ? "/" : ".";
  std::vector<std::string> names;
  PushNames(names, folder);
  int hops = 0;
  while (!names.empty()) {
    const std::string name = names.back();
    names.pop_back();
    const std::string next = JoinedPath(current, name);
    struct stat parent {};
    if (files.Stat(current.c_str(), &parent) != 0) return refuse(errno, "cannot check " + current);
    struct stat info {};
    if (files.Lstat(next.c_str(), &info) != 0) {
      if (errno != ENOENT) return refuse(errno, "cannot check " + next);
      if (::geteuid() == 0 && !Trusted(parent.st_uid))
        return refuse(EACCES, "root makes no folder in " + current + ", which belongs to another user");
      if (files.Mkdir(next.c_str(), 0777) != 0) {
        // Made meanwhile: looked at again like any name that is there.
        if (errno == EEXIST && ++hops <= kMaxLinkHops) {
          names.push_back(name);
          continue;
        }
        return refuse(errno, "cannot make " + next);
      }
      current = next;
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!Trusted(parent.st_uid))
        return refuse(EACCES, next + " is a link in a folder of another user, and is not followed");
      if (LinkProtected(next, info))
        return refuse(EACCES, next + " is a link in a shared folder, owned by someone else, and is not followed");
      if (++hops > kMaxLinkHops) return refuse(ELOOP, {});
      std::string target(PATH_MAX, '\0');
      const ssize_t n = files.ReadLink(next.c_str(), target.data(), target.size());
      if (n <= 0) return refuse(n < 0 ? errno : ENOENT, "cannot check " + next);
      target.resize(static_cast<std::size_t>(n));
      if (target.front() == '/') current = "/";
      PushNames(names, target);
      continue;
    }
    if (!S_ISDIR(info.st_mode)) return refuse(ENOTDIR, {});
    current = next;
  }
  struct stat last {};
  if (files.Stat(current.c_str(), &last) != 0) return refuse(errno, "cannot check " + current);
  if (::geteuid() == 0 && !Trusted(last.st_uid))
    return refuse(EACCES, "root makes nothing in " + current + ", which belongs to another user");
  resolved = current;
  return kFileOk;
}

namespace {

// A device node, a pipe or a standard stream: written in place, never replaced.
int WriteDirect(const OutputTarget& target, std::string_view contents, FileSystem& files, FileProblem& problem) {
  problem.path = target.file;
  const int fd =
      target.stream >= 0 ? target.stream : files.Open(target.file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    problem.error = errno;
    return kFileCannotCreate;
  }
  bool ok = WriteAll(files, fd, contents);
  if (!ok) problem.error = errno;
  if (target.stream < 0 && files.Close(fd) != 0 && ok) {
    problem.error = errno;
    ok = false;
  }
  return ok ? kFileOk : kFileWriteFailed;
}

// Moves the complete temporary file to a free name beside `file`, so that
// data written for a name someone else took meanwhile is not lost.
std::string KeepBeside(FileSystem& files, const std::string& temp, const std::string& file) {
  const std::string folder = FolderOf(file);
  for (int n = 1; n <= kKeptNameAttempts; ++n) {
    const std::string suffix = n == 1 ? ".new" : ".new" + std::to_string(n);
    std::string name = NameOf(file);
    if (name.size() + suffix.size() > NAME_MAX) name.resize(NAME_MAX - suffix.size());
    std::string kept = folder;
    kept += '/';
    kept += name;
    kept += suffix;
    if (files.RenameNoReplace(temp.c_str(), kept.c_str()) == 0) return kept;
    if (errno != EEXIST) break;
  }
  return {};
}

// Naming an unnamed file needs /proc or a privilege; without them the
// write is done again through a named temporary file.
constexpr int kUnnamedCannotBeNamed = 1;

int WriteRegular(const OutputTarget& target, std::string_view contents, FileSystem& files,
                 const FileWriteOptions& options, FileProblem& problem, bool allowUnnamed) {
  const std::string& file = target.file;
  const std::string folder = FolderOf(file);
  problem.path = file;
  struct stat existing {};
  const bool exists = target.kind == OutputTarget::kRegular && ::stat(file.c_str(), &existing) == 0;

  // A write killed after naming its temporary file leaves it behind; each write clears those of writers gone
  // (once: the fallback through a named file follows a first attempt that did).
  if (allowUnnamed) RemoveStaleTemporaries(files, folder);
  // An unnamed file cannot be left behind by a killed write; it gets a name only when complete.
  int fd = allowUnnamed ? files.Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  const bool unnamed = fd >= 0;
  std::string temp;
  if (!unnamed) {
    if (allowUnnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      problem.error = errno;
      return kFileCannotCreate;
    }
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
      temp = TempName(folder);
      fd = files.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      problem.error = errno;
      return kFileCannotCreate;
    }
  }

  if (exists) {
    // A replaced file keeps its permissions, and its owner and group where we may set them.
    files.Fchmod(fd, existing.st_mode & 07777);
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    files.Fchmod(fd, existing.st_mode & 07777);  // a change of owner clears set-id bits
  }

  bool ok = WriteAll(files, fd, contents);
  ok = ok && files.Fsync(fd) == 0;
  if (ok && unnamed) {
    ok = false;
    for (int attempt = 0; attempt < kTempNameAttempts && !ok; ++attempt) {
      temp = TempName(folder);
      ok = files.LinkUnnamed(fd, temp.c_str()) == 0;
      if (!ok && errno != EEXIST) break;
    }
    if (!ok) {
      temp.clear();
      if (errno == ENOENT || errno == EPERM) {
        files.Close(fd);
        return kUnnamedCannotBeNamed;
      }
    }
  }
  if (!ok) problem.error = errno;
  if (files.Close(fd) != 0 && ok) {
    problem.error = errno;
    ok = false;
  }
  if (ok) {
    ok = (options.replace ? files.Rename(temp.c_str(), file.c_str())
                          : files.RenameNoReplace(temp.c_str(), file.c_str())) == 0;
    if (!ok) problem.error = errno;
    if (!ok && !options.replace && problem.error == EEXIST) {
      problem.note = "it appeared while the data was written";
      problem.kept = KeepBeside(files, temp, file);
      if (!problem.kept.empty()) {
        SyncFolder(files, folder);
        return kFileExists;
      }
    }
  }
  if (!ok) {
    if (!temp.empty()) files.Unlink(temp.c_str());
    return problem.error == EEXIST && !options.replace ? kFileExists : kFileWriteFailed;
  }
  SyncFolder(files, folder);
  return kFileOk;
}

}  // namespace

int WriteFileAtomically(const std::string& path, std::string_view contents) {
  return WriteFileAtomically(path, contents, SystemFileSystem());
}

int WriteFileAtomically(const std::string& path, std::string_view contents, FileSystem& files) {
  return WriteFileAtomically(path, contents, files, FileWriteOptions{}, nullptr);
}

int WriteFileAtomically(const std::string& path, std::string_view contents, FileSystem& files,
                        const FileWriteOptions& options, FileProblem* problem) {
  FileProblem ignored;
  FileProblem& out = problem != nullptr ? *problem : ignored;
  out = {};
  if (options.new_file_only) {
    struct stat info {};
    if (files.Lstat(path.c_str(), &info) == 0) {
      out = {path, EEXIST, {}, {}};
      return kFileExists;
    }
    if (errno != ENOENT) {
      out = {path, errno, "cannot be checked", {}};
      return kFileCannotCreate;
    }
    // The name is free: the file is named by this path itself, and naming it
    // fails rather than replaces should anything take the name meanwhile.
    OutputTarget target;
    target.kind = OutputTarget::kAbsent;
    target.file = path;
    FileWriteOptions keep = options;
    keep.replace = false;
    const int result = WriteRegular(target, contents, files, keep, out, true);
    if (result != kUnnamedCannotBeNamed) return result;
    out = {};
    return WriteRegular(target, contents, files, keep, out, false);
  }
  const OutputTarget target = InspectOutput(path);
  switch (target.kind) {
    case OutputTarget::kRefused:
      out = target.problem;
      return kFileCannotCreate;
    case OutputTarget::kDirect:
      return WriteDirect(target, contents, files, out);
    case OutputTarget::kRegular:
      if (!options.replace) {
        out = {target.file, EEXIST, {}, {}};
        return kFileExists;
      }
      break;
    case OutputTarget::kAbsent:
      break;
  }
  const int result = WriteRegular(target, contents, files, options, out, true);
  if (result != kUnnamedCannotBeNamed) return result;
  out = {};
  return WriteRegular(target, contents, files, options, out, false);
}

bool WaitWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  while (true) {
    const int ready = ::poll(&entry, 1, -1);
    if (ready > 0) return true;  // writable, or an error the next write reports
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::string ToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace krt
