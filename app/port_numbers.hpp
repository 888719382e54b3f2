#pragma once
// Port numbers in the window: the ports present with their numbers, and the
// numbers it hands out itself: to the demo simulator for one run, and to a
// device path the user gives in the port dialog.

#include <string>
#include <vector>

#include "base/settings.hpp"
#include "link/port_discovery.hpp"
#include "link/port_map.hpp"

namespace krt::app {

// The ports present with their numbers; a device seen for the first time has
// its new number saved in the port map.
std::vector<link::SerialPortEntry> NumberedPorts(SettingsStore& settings, const link::DiscoveryEnv& discovery);

// The first number from 1 up that is neither a port present nor one the port
// map keeps for a device, nor `alsoTaken`; so a new one hides no real port.
int FreePortNumber(SettingsStore& settings, const link::DiscoveryEnv& discovery, int alsoTaken = 0);

// The number the port map gives `devicePath`: the one it has, or a free one
// written into the map. 0 when the map cannot be written.
int MapDevicePath(const std::string& devicePath, SettingsStore& settings, const link::DiscoveryEnv& discovery,
                  int alsoTaken = 0);

}  // namespace krt::app
