/*
 * Hands out COM numbers from the port map kept in settings. NumberedPorts numbers the present
 * ports and saves new ones. FreePortNumber finds the lowest number nobody holds. MapDevicePath
 * reuses a path's number or records a free one for it.
 */
#include "app/port_numbers.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace krt::app {

std::vector<link::SerialPortEntry> NumberedPorts(SettingsStore& settings, const link::DiscoveryEnv& discovery) {
  link::PortNumbering numbering = link::NumberPresentPorts(settings, discovery);
  (void)link::SavePortMapEntries(settings, numbering.added);  // a number not kept only loses its stability
  return std::move(numbering.ports);
}

int FreePortNumber(SettingsStore& settings, const link::DiscoveryEnv& discovery, int alsoTaken) {
  const std::vector<link::SerialPortEntry> present = NumberedPorts(settings, discovery);
  // Read after NumberedPorts, so numbers it has just saved count as taken.
  const std::map<int, std::string> map = link::ReadPortMap(settings);
  // When every number up to kPortLabelCount is taken, the last one is returned even though it is
  // in use.
  for (int n = 1; n <= link::kPortLabelCount; ++n) {
    const bool taken = n == alsoTaken || map.count(n) != 0 ||
                       std::any_of(present.begin(), present.end(),
                                   [n](const link::SerialPortEntry& entry) { return entry.port_number == n; });
    if (!taken) return n;
  }
  return link::kPortLabelCount;
}

int MapDevicePath(const std::string& devicePath, SettingsStore& settings, const link::DiscoveryEnv& discovery,
                  int alsoTaken) {
  for (const auto& [number, path] : link::ReadPortMap(settings)) {
    if (path == devicePath) return number;
  }
  const int number = FreePortNumber(settings, discovery, alsoTaken);
  // The key is "COM" and the number, as COM3 for 3; a failed write returns 0 and leaves the path
  // without a number.
  if (!settings.SetString(link::kPortMapSection, "COM" + std::to_string(number), devicePath)) return 0;
  return number;
}

}  // namespace krt::app
