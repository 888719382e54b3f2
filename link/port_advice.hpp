#pragma once
// The lines that explain a port failure to the user, shared by the window
// and the command line: who holds a busy port, whether the user may use it.

#include <optional>
#include <string>
#include <vector>

#include "link/port.hpp"
#include "link/transfer.hpp"

namespace krt::link {

// The group that may use serial ports on most Linux systems.
inline constexpr const char* kSerialGroup = "dialout";

enum class GroupMembership {
  kMember,       // this process has the group
  kNotLoggedIn,  // the user was added to the group, but this session predates it
  kNotMember,
};

// What the hint needs to know about a device file and the user.
struct GroupFacts {
  std::string device_group;  // the group owning the device file; empty when unknown
  GroupMembership membership = GroupMembership::kNotMember;
};

// The group of the device file (empty when it cannot be seen).
std::string DeviceFileGroup(const std::string& devicePath);
// Whether this process, or at least the user's entry in the group database, has `group`.
GroupMembership SystemMembership(const std::string& group);

// Hint lines for a port the user may not open: only when the device file
// belongs to the serial group and the user lacks it; none otherwise.
std::vector<std::string> PermissionAdvice(const std::string& devicePath, const GroupFacts& facts);

// The latency timer of a USB serial adapter behind `devicePath` (FTDI:
// 16 ms as shipped), from sysfs; nullopt where there is none.
std::optional<int> LatencyTimerMs(const std::string& devicePath, const std::string& sysfsRoot = "/sys");

// "no answer from the device on COM3 (/dev/ttyUSB0)".
std::string SilentDeviceLine(const std::string& portLabel);
// What to check when nothing answers, under that line.
inline constexpr const char* kSilentDeviceCheck =
    "Check that the device is switched on and connected to this port, and check the cable or USB adapter.";

// What went wrong in a failed exchange, in one line naming the port; empty
// for kNone and kCancelled, which need no explanation.
std::string ExchangeFaultLine(ExchangeFault fault, const std::string& portLabel);
// Every such line with `portLabel` in it, in the order of the faults.
std::vector<std::string> ExchangeFaultLines(const std::string& portLabel);

}  // namespace krt::link
