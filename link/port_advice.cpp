/*
 * Builds the explanations of port problems on POSIX. DeviceFileGroup finds the group that owns a
 * device file, and SystemMembership finds whether this process, or at least the user's entry in
 * the group database, has a group; these are the two values GroupFacts holds for PermissionAdvice,
 * which hints only about the serial group. LatencyTimerMs reads a USB adapter's latency timer from
 * sysfs. One table of fault wordings serves both ExchangeFaultLine and ExchangeFaultLines, so the
 * single line and the full list always agree.
 */
#include "link/port_advice.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace krt::link {

namespace {

// Scratch space for the reentrant database lookups; an entry that does not fit makes the lookup
// report an error, which is handled like an unknown entry.
constexpr std::size_t kNameBuffer = 16384;

}  // namespace

std::string DeviceFileGroup(const std::string& devicePath) {
  struct stat info {};
  // stat follows symbolic links, so a by-id link yields the group of the device node it leads to.
  if (::stat(devicePath.c_str(), &info) != 0) return {};
  struct group entry {};
  struct group* found = nullptr;
  std::string buffer(kNameBuffer, '\0');
  // A lookup error, a missing entry or a nameless one all give an empty string, which
  // PermissionAdvice treats as a group other than the serial one.
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->gr_name == nullptr) {
    return {};
  }
  return found->gr_name;
}

GroupMembership SystemMembership(const std::string& group) {
  struct group entry {};
  struct group* found = nullptr;
  std::string buffer(kNameBuffer, '\0');
  if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return GroupMembership::kNotMember;
  }
  const gid_t gid = found->gr_gid;
  // The effective group is checked first, then the supplementary groups of the process.
  if (::getegid() == gid) return GroupMembership::kMember;
  // Calling with 0 returns the number of supplementary groups; a result of -1 leaves the vector
  // empty and skips the search.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> mine(static_cast<std::size_t>(std::max(count, 0)));
  // The second call must report the same count; if it does not, the database check below decides.
  if (count > 0 && ::getgroups(count, mine.data()) == count && std::find(mine.begin(), mine.end(), gid) != mine.end()) {
    return GroupMembership::kMember;
  }
  // Not in this session; in the database the next login reads?
  struct passwd user {};
  struct passwd* me = nullptr;
  std::string userBuffer(kNameBuffer, '\0');
  // The user is taken from the real uid, so the database check concerns the login user rather than
  // any effective identity.
  if (::getpwuid_r(::getuid(), &user, userBuffer.data(), userBuffer.size(), &me) != 0 || me == nullptr) {
    return GroupMembership::kNotMember;
  }
  // Starts with room for 64 groups. When that is too few, getgrouplist returns -1 and sets
  // `listed` to the number needed, so the retry is sized from it.
  int listed = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(listed));
  if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &listed) < 0) {
    groups.resize(static_cast<std::size_t>(listed));
    if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &listed) < 0) return GroupMembership::kNotMember;
  }
  groups.resize(static_cast<std::size_t>(listed));
  // Listed in the database but absent from this process means the session began before the user
  // was added.
  return std::find(groups.begin(), groups.end(), gid) != groups.end() ? GroupMembership::kNotLoggedIn
                                                                      : GroupMembership::kNotMember;
}

std::vector<std::string> PermissionAdvice(const std::string& devicePath, const GroupFacts& facts) {
  // Advice is given only for the serial group; any other group, or an empty one, gives none.
  if (facts.device_group != kSerialGroup) return {};
  const std::string group = facts.device_group;
  switch (facts.membership) {
    case GroupMembership::kMember:
      return {};
    case GroupMembership::kNotLoggedIn:
      return {"Hint: you are in the group \"" + group + "\", which may open " + devicePath +
                  ", but have not logged in again since you were added.",
              "Log out and in again (or start a shell with: newgrp " + group + ")."};
    case GroupMembership::kNotMember:
      break;
  }
  // Only kNotMember reaches here, since the other cases return inside the switch.
  return {"Hint: only members of the group \"" + group + "\" may open " + devicePath + ", and you are not one.",
          "Add yourself with: sudo usermod -aG " + group + " $USER   then log out and in again."};
}

std::optional<int> LatencyTimerMs(const std::string& devicePath, const std::string& sysfsRoot) {
  // By-id names and links lead to the device node, whose name sysfs knows.
  std::error_code ec;
  // Example: /dev/serial/by-id/usb-x resolves to /dev/ttyUSB0 and the path
  // /sys/class/tty/ttyUSB0/device/latency_timer is read. When resolving fails, the given path's
  // last component is used.
  const std::filesystem::path node = std::filesystem::canonical(devicePath, ec);
  const std::string name = ec ? std::filesystem::path(devicePath).filename().string() : node.filename().string();
  std::ifstream in(sysfsRoot + "/class/tty/" + name + "/device/latency_timer");
  int ms = 0;
  // A missing file, a non-number or a negative value all give nullopt.
  if (!(in >> ms) || ms < 0) return std::nullopt;
  return ms;
}

std::string SilentDeviceLine(const std::string& portLabel) {
  return "no answer from the device on " + portLabel;
}

namespace {

struct FaultLine {
  ExchangeFault fault;
  const char* before;  // the text before the port's name
  const char* after;   // and after it
};

// Row order is the order ExchangeFaultLines returns. kNone and kCancelled have no row, so
// ExchangeFaultLine gives an empty string for them.
constexpr FaultLine kFaultLines[] = {
    {ExchangeFault::kLineGone, "the line to the device on ", " was lost (the device or its adapter went away)"},
    {ExchangeFault::kNoAnswer, "the device on ", " stopped answering"},
    {ExchangeFault::kEcho, "the port ",
     " returns what was sent to it (a loop-back plug, or a device in another mode, is on it)"},
    {ExchangeFault::kRefused, "the device on ", " refused a block three times"},
    {ExchangeFault::kStrayAnswer, "the device on ", " answered outside the handshake"},
    {ExchangeFault::kNoReply, "the device on ", " took the request but sent no reply"},
    {ExchangeFault::kDamagedReply, "the reply from the device on ", " arrived damaged three times"},
    {ExchangeFault::kOtherReply, "the device on ", " replied to another command"},
    {ExchangeFault::kEndlessReply, "the reply from the device on ", " does not end"},
    {ExchangeFault::kEmptyReply, "the device on ", " answered with an error block instead of data"},
    {ExchangeFault::kShortStatus, "the status reply of the device on ", " is too short"},
    {ExchangeFault::kNoDownload, "the device on ", " does not take a configuration download"},
};

}  // namespace

std::string ExchangeFaultLine(ExchangeFault fault, const std::string& portLabel) {
  for (const FaultLine& line : kFaultLines) {
    // The first row for the fault wins, and the port label goes between its two parts.
    if (line.fault == fault) return line.before + portLabel + line.after;
  }
  return {};
}

std::vector<std::string> ExchangeFaultLines(const std::string& portLabel) {
  std::vector<std::string> lines;
  // One line per table row, whatever the fault.
  for (const FaultLine& line : kFaultLines) lines.push_back(line.before + portLabel + line.after);
  return lines;
}

}  // namespace krt::link
