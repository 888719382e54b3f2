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

constexpr std::size_t kNameBuffer = 16384;

}  // namespace

std::string DeviceFileGroup(const std::string& devicePath) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0) return {};
  struct group entry {};
  struct group* found = nullptr;
  std::string buffer(kNameBuffer, '\0');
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
  if (::getegid() == gid) return GroupMembership::kMember;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> mine(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0 && ::getgroups(count, mine.data()) == count && std::find(mine.begin(), mine.end(), gid) != mine.end()) {
    return GroupMembership::kMember;
  }
  // Not in this session; in the database the next login reads?
  struct passwd user {};
  struct passwd* me = nullptr;
  std::string userBuffer(kNameBuffer, '\0');
  if (::getpwuid_r(::getuid(), &user, userBuffer.data(), userBuffer.size(), &me) != 0 || me == nullptr) {
    return GroupMembership::kNotMember;
  }
  int listed = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(listed));
  if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &listed) < 0) {
    groups.resize(static_cast<std::size_t>(listed));
    if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &listed) < 0) return GroupMembership::kNotMember;
  }
  groups.resize(static_cast<std::size_t>(listed));
  return std::find(groups.begin(), groups.end(), gid) != groups.end() ? GroupMembership::kNotLoggedIn
                                                                      : GroupMembership::kNotMember;
}

std::vector<std::string> PermissionAdvice(const std::string& devicePath, const GroupFacts& facts) {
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
  return {"Hint: only members of the group \"" + group + "\" may open " + devicePath + ", and you are not one.",
          "Add yourself with: sudo usermod -aG " + group + " $USER   then log out and in again."};
}

std::optional<int> LatencyTimerMs(const std::string& devicePath, const std::string& sysfsRoot) {
  // By-id names and links lead to the device node, whose name sysfs knows.
  std::error_code ec;
  const std::filesystem::path node = std::filesystem::canonical(devicePath, ec);
  const std::string name = ec ? std::filesystem::path(devicePath).filename().string() : node.filename().string();
  std::ifstream in(sysfsRoot + "/class/tty/" + name + "/device/latency_timer");
  int ms = 0;
  if (!(in >> ms) || ms < 0) return std::nullopt;
  return ms;
}

std::string SilentDeviceLine(const std::string& portLabel) {
  return "no answer from the device on " + portLabel;
}

}  // namespace krt::link
