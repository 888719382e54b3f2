#include "link/port_holder.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace krt::link {

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string Describe(const std::string& procRoot, long pid) {
  std::ifstream in(procRoot + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  if (name.empty()) name = "another program";
  return name + " (pid " + std::to_string(pid) + ")";
}

// "fd:01:1234": the device (hexadecimal major:minor) and inode of a lock.
bool ParseLockTarget(const std::string& text, unsigned int& major, unsigned int& minor, unsigned long long& inode) {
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
long FlockHolder(const std::string& procRoot, const struct stat& node) {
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
    if (makedev(major, minor) != node.st_dev || inode != node.st_ino || !AllDigits(pid)) continue;
    if (std::stol(pid) != static_cast<long>(::getpid())) return std::stol(pid);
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
      if (::stat(fd->path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == node.st_rdev) {
        return std::stol(pidText);
      }
    }
  }
  return -1;
}

}  // namespace

std::string DescribePortHolder(const std::string& devicePath, const std::string& procRoot) {
  struct stat node {};
  if (::stat(devicePath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  long pid = FlockHolder(procRoot, node);
  if (pid < 0) pid = DescriptorHolder(procRoot, node);
  return pid < 0 ? std::string() : Describe(procRoot, pid);
}

}  // namespace krt::link
