#pragma once
// The serial ports present (from sysfs) and the names they go by.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace krt::link {

// Where discovery looks; tests point these at a small fake tree.
struct DiscoveryEnv {
  std::string sysfs_root = "/sys";
  std::string dev_root = "/dev";
  // Whether an on-board port (ttyS) whose sysfs entry has no "type"
  // attribute has a UART behind it. Empty: ask the driver (TIOCGSERIAL);
  // tests answer for their fake devices.
  std::function<bool(const std::string& devicePath)> has_uart;
};

// A serial port found in sysfs, before any number is given to it.
struct PresentPort {
  std::string tty;              // "ttyUSB0"
  std::string device_path;      // "/dev/ttyUSB0"
  std::string identity;         // what the port map keeps for it: its by-id name, else its path
  std::string name;             // product, manufacturer or driver
  std::optional<int> on_board;  // k of an on-board ttySk
};

// The serial ports present, by tty name; reads sysfs and /dev, writes nothing.
std::vector<PresentPort> ListSerialPorts(const DiscoveryEnv& env = {});

}  // namespace krt::link
