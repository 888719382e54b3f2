#pragma once
// The port map: the numbers COM1, COM2, ... given to the serial ports
// present, kept in the settings file so a device keeps its number across
// replugging. Numbering writes nothing; callers save what it adds.

#include <map>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "link/port_discovery.hpp"

namespace krt::link {

struct SerialPortEntry {
  int port_number = 0;
  std::string port_name;      // "COM%d"
  std::string friendly_name;  // e.g. "FT232R USB UART (/dev/ttyUSB0)"
  std::string device_path;    // e.g. "/dev/ttyUSB0"
};

inline constexpr int kPortLabelCount = 20;

// The settings section of the port map: entries "COM<n>=<device path>".
inline constexpr const char* kPortMapSection = "PortMap";

// The port map as stored: number -> device path (entries that are not
// "COM<n>" with n >= 1 are ignored).
std::map<int, std::string> ReadPortMap(const SettingsStore& settings);

// The ports with their numbers, and the entries a new device got.
struct PortNumbering {
  // Ascending by number, one per port name.
  std::vector<SerialPortEntry> ports;
  // Numbers given now to devices the map did not know: what to save.
  std::map<int, std::string> added;
};

// Numbers the ports present: ttySk is COM(k+1) unless the map gives that
// number to another path; any other device keeps the number the map has for
// its by-id name (or its path), else gets the lowest free one. Entries of the
// map for devices not listed are shown while their path exists.
PortNumbering NumberPorts(const std::vector<PresentPort>& found, const std::map<int, std::string>& portMap,
                          const DiscoveryEnv& env = {});
// Lists and numbers the ports present with the map in `settings`.
PortNumbering NumberPresentPorts(const SettingsStore& settings, const DiscoveryEnv& env = {});
// Writes `added` into the map; true when there was nothing to write or all of
// it was written. Not being able to store a number only costs its stability.
bool SavePortMapEntries(SettingsStore& settings, const std::map<int, std::string>& added);

// `names` gets 20 elements; element i is the friendly name of port i + 1.
void GetPortFriendlyNames(std::vector<std::string>& names, const std::vector<SerialPortEntry>& list);
// The 20 drop-down labels "COM%d:%s" of a numbered list, COM1 first.
std::vector<std::string> PortComboLabels(const std::vector<SerialPortEntry>& list);

// The device path behind a port number (port map, on-board /dev/ttySk for
// COM(k+1)); empty when the number maps to nothing. Numbers the ports first
// (writing nothing), so a device plugged in since the last look has its number.
std::string ResolvePortNumber(int port, const SettingsStore& settings, const DiscoveryEnv& env = {});
// The same from a list just numbered (no second discovery).
std::string ResolvePortNumber(int port, const std::vector<SerialPortEntry>& present, const SettingsStore& settings,
                              const DiscoveryEnv& env = {});
// The same with the port map read once (ReadPortMap) for many numbers.
std::string ResolvePortNumber(int port, const std::vector<SerialPortEntry>& present,
                              const std::map<int, std::string>& portMap, const DiscoveryEnv& env = {});

}  // namespace krt::link
