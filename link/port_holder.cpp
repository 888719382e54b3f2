/*
 * Finds who holds a character device by scanning a /proc tree: first the FLOCK entries of
 * /proc/locks, matched by the file's device and inode, then each process's open descriptors,
 * matched by device number. It also finds the process whose controlling terminal is a given
 * device, by decoding the terminal field of each /proc/<pid>/stat, and decides whether a
 * pseudo-terminal's device end is held only by processes that also hold the multiplexer. Every
 * lookup takes procRoot, so tests can point it at a fake tree. Processes whose fd folders cannot
 * be listed are skipped, so each answer covers only what is visible.
 */
#include "link/port_holder.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/proc_stat.hpp"

namespace krt::link {

namespace {

// Empty text is not a number; this guard keeps std::stol away from folder names and pid fields
// that are not plain digits.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A missing or empty comm file falls back to "another program"; a comm of "bash" for pid 4242
// gives "bash (pid 4242)".
std::string Describe(const std::string& procRoot, long pid) {
  std::ifstream in(procRoot + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  if (name.empty()) name = "another program";
  return name + " (pid " + std::to_string(pid) + ")";
}

// "fd:01:1234": the device (hexadecimal major:minor) and inode of a lock.
bool ParseLockTarget(const std::string& text, unsigned int& major, unsigned int& minor, unsigned long long& inode) {
  // Every field must take at least one digit and the whole text must be used: "fd:01:1234" gives
  // major 0xfd = 253, minor 1 and inode 1234, while "fd:01:12x" fails.
  const char* p = text.data();
  const char* end = text.data() + text.size();
  auto field = [&](auto& value, int base) {
    const auto [next, ec] = std::from_chars(p, end, value, base);
    if (ec != std::errc() || next == p) return false;
    p = next;
    return true;
  };
  auto colon = [&] { return p != end && *p++ == ':'; };
  return field(major, 16) && colon() && field(minor, 16) && colon() && field(inode, 10) && p == end;
}

// The process whose flock covers the node: /proc/locks names it by the
// file's device (hexadecimal major:minor) and inode.
long FlockHolder(const std::string& procRoot, const struct stat& node, bool includeSelf = false) {
  // Lines look like "1: FLOCK ADVISORY WRITE 4242 fd:01:1234 0 EOF"; a waiting lock carries an
  // extra "->" token, so its kind is read once more. Returns the first matching pid, or -1 when
  // nothing matches or the file cannot be read.
  std::ifstream in(procRoot + "/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string index, kind, mode, access, pid, where;
    if (!(fields >> index >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiter, not the holder
    if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> where)) continue;
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned long long inode = 0;
    if (!ParseLockTarget(where, major, minor, inode)) continue;
    // The lock names the file node, so the filesystem's device (st_dev) and inode are compared,
    // not the device number the node stands for.
    if (makedev(major, minor) != node.st_dev || inode != node.st_ino || !AllDigits(pid)) continue;
    // This process's own lock is passed over unless includeSelf is set.
    if (includeSelf || std::stol(pid) != static_cast<long>(::getpid())) return std::stol(pid);
  }
  return -1;
}

// Any other process with the device open.
long DescriptorHolder(const std::string& procRoot, const struct stat& node) {
  namespace fs = std::filesystem;
  const long self = static_cast<long>(::getpid());
  std::error_code ec;
  for (fs::directory_iterator process(procRoot, ec), end; !ec && process != end; process.increment(ec)) {
    const std::string pidText = process->path().filename().string();
    if (!AllDigits(pidText) || std::stol(pidText) == self) continue;
    std::error_code fdError;  // another user's process: not ours to see
    for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      struct stat info {};
      // stat follows the fd link to the opened file, so a descriptor opened through any other path
      // to the same device also counts; the first process in directory order wins.
      if (::stat(fd->path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == node.st_rdev) {
        return std::stol(pidText);
      }
    }
  }
  return -1;
}

constexpr unsigned int kPtmxMajor = 5;
constexpr unsigned int kPtmxMinor = 2;
// Device ends of pseudo-terminals have majors 136 to 143.
constexpr unsigned int kPtyDeviceMajorFirst = 136;
constexpr unsigned int kPtyDeviceMajorLast = 143;

// What one process holds of a terminal device.
struct Holdings {
  bool node = false;        // the device itself
  bool controller = false;  // some pseudo-terminal's controlling end
};

// Both flags can be set by different descriptors of the same process; descriptors that are not
// character devices are ignored.
Holdings HoldingsOf(const std::filesystem::path& process, const struct stat& node) {
  namespace fs = std::filesystem;
  Holdings held;
  std::error_code fdError;  // another user's process: not ours to see
  for (fs::directory_iterator fd(process / "fd", fdError), end; !fdError && fd != end; fd.increment(fdError)) {
    struct stat info {};
    if (::stat(fd->path().c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
    if (info.st_rdev == node.st_rdev) held.node = true;
    if (IsPtyMultiplexer(info.st_rdev)) held.controller = true;
  }
  return held;
}

// The session id and the controlling terminal (as the kernel encodes it) from
// a line of /proc/<pid>/stat.
bool SessionAndTerminal(const std::string& statText, long& session, unsigned long& terminal) {
  const std::vector<std::string> fields = ProcStatFields(statText);
  // The terminal field must exist, and both fields must be whole decimal numbers: strtol and
  // strtoul must stop at the string's end.
  if (fields.size() <= kProcStatTerminal) return false;
  char* end = nullptr;
  session = std::strtol(fields[kProcStatSession].c_str(), &end, 10);
  if (*end != '\0') return false;
  terminal = std::strtoul(fields[kProcStatTerminal].c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

bool IsPtyMultiplexer(dev_t rdev) {
  return major(rdev) == kPtmxMajor && minor(rdev) == kPtmxMinor;
}

std::string DescribeTerminalSession(dev_t rdev, const std::string& procRoot) {
  namespace fs = std::filesystem;
  long found = -1;
  std::error_code ec;
  for (fs::directory_iterator process(procRoot, ec), end; !ec && process != end; process.increment(ec)) {
    const std::string pidText = process->path().filename().string();
    if (!AllDigits(pidText)) continue;
    std::ifstream in(process->path() / "stat");
    std::string text;
    std::getline(in, text);
    long session = 0;
    unsigned long terminal = 0;
    // A terminal of 0 means the process has no controlling terminal.
    if (!SessionAndTerminal(text, session, terminal) || terminal == 0) continue;
    // Bits 8-19 hold the major, bits 0-7 and 20-31 the minor.
    const unsigned int major = (terminal >> 8) & 0xFFFU;
    // For a terminal field of 34817 (0x8801), the major is 0x88 = 136 and the minor is 1.
    const unsigned int minor = (terminal & 0xFFU) | ((terminal >> 12) & 0xFFF00U);
    if (makedev(major, minor) != rdev) continue;
    found = std::stol(pidText);
    // Keeps the last match seen, but stops at a process whose pid equals its session id, so the
    // session leader is preferred when it is visible.
    if (found == session) break;
  }
  return found < 0 ? std::string() : Describe(procRoot, found);
}

bool HeldOnlyByLineKeepers(const std::string& devicePath, const std::string& procRoot) {
  namespace fs = std::filesystem;
  struct stat node {};
  if (::stat(devicePath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  // Only device ends of pseudo-terminals (majors 136 to 143) qualify; any other node, or a path
  // that is not a character device, gives false.
  if (major(node.st_rdev) < kPtyDeviceMajorFirst || major(node.st_rdev) > kPtyDeviceMajorLast) return false;
  // A lock is a live client's, whoever holds it.
  if (FlockHolder(procRoot, node, true) >= 0) return false;
  const long self = static_cast<long>(::getpid());
  int keepers = 0;
  std::error_code ec;
  for (fs::directory_iterator process(procRoot, ec), end; !ec && process != end; process.increment(ec)) {
    const std::string pidText = process->path().filename().string();
    if (!AllDigits(pidText) || std::stol(pidText) == self) continue;
    const Holdings held = HoldingsOf(process->path(), node);
    if (!held.node) continue;
    // A single holder without a controlling end (an ordinary client) makes the answer false; at
    // least one keeper must hold the node for true.
    if (!held.controller) return false;
    ++keepers;
  }
  return keepers > 0;
}

std::string DescribePortHolder(const std::string& devicePath, const std::string& procRoot) {
  struct stat node {};
  if (::stat(devicePath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  // A lock held by another process is asked first; this process's own lock is skipped, and only
  // when no lock is found are open descriptors searched.
  long pid = FlockHolder(procRoot, node);
  if (pid < 0) pid = DescriptorHolder(procRoot, node);
  return pid < 0 ? std::string() : Describe(procRoot, pid);
}

}  // namespace krt::link
