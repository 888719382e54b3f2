#pragma once
// Port numbers the window hands out itself: to the demo simulator for one
// run, and to a device path the user gives in the port dialog.

#include <string>

#include "link/port_discovery.hpp"
#include "base/settings.hpp"

namespace krt::app {

// The first number from 1 up that is neither a port present nor one the port
// map keeps for a device, nor `alsoTaken`; so a new one hides no real port.
int FreePortNumber(SettingsStore& settings, const link::DiscoveryEnv& discovery, int alsoTaken = 0);

// The number the port map gives `devicePath`: the one it has, or a free one
// written into the map. 0 when the map cannot be written.
int MapDevicePath(const std::string& devicePath, SettingsStore& settings, const link::DiscoveryEnv& discovery,
                  int alsoTaken = 0);

}  // namespace krt::app
