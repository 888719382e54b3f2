/*
 * Turns the discovered ports into numbered COM entries using the port map from the settings. ttySk
 * takes number k+1, while any other device is matched to a map entry by identity, device path or
 * resolved target, else gets the lowest free number, which is recorded in `added` without being
 * saved. SavePortMapEntries stores those later, the label helpers lay the list out over 20 slots,
 * and ResolvePortNumber turns a number back into a path.
 */
#include "link/port_map.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

namespace krt::link {

namespace {

// The prefix is matched case-insensitively and the rest must be digits giving at least 1: "com7"
// gives 7, while "COM", "COM0" and "COMx" give nullopt.
std::optional<int> PortNumberFromName(std::string_view name) {
  if (name.size() <= 3) return std::nullopt;
  const std::string_view com = name.substr(0, 3);
  if (!((com[0] == 'C' || com[0] == 'c') && (com[1] == 'O' || com[1] == 'o') && (com[2] == 'M' || com[2] == 'm')))
    return std::nullopt;
  const std::string_view digits = name.substr(3);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto n = ParseInt32(digits);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

std::string PortName(int n) {
  return "COM" + std::to_string(n);
}

// Empty when the path cannot be resolved (a missing file or a dangling link); callers treat empty
// as no match.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string Friendly(const std::string& name, const std::string& path) {
  return name + " (" + path + ")";
}

// The smallest positive number not taken: with {1, 2, 4} taken it returns 3.
int LowestFree(const std::set<int>& taken) {
  int n = 1;
  while (taken.count(n) != 0) ++n;
  return n;
}

}  // namespace

std::map<int, std::string> ReadPortMap(const SettingsStore& settings) {
  std::map<int, std::string> map;
  for (const auto& [key, value] : settings.Section(kPortMapSection)) {
    const auto n = PortNumberFromName(key);
    if (n && !value.empty()) map.emplace(*n, value);
  }
  return map;
}

PortNumbering NumberPorts(const std::vector<PresentPort>& found, const std::map<int, std::string>& portMap,
                          const DiscoveryEnv& env) {
  PortNumbering numbering;
  std::vector<SerialPortEntry>& list = numbering.ports;
  // A working copy: numbers given in this call join it, so later lookups and the unlisted pass
  // treat them as map entries.
  std::map<int, std::string> map = portMap;

  // Every mapped number and every on-board number is reserved, even for absent devices. With a map
  // of {1, 3} and ttyS0 present, a new USB device gets 2.
  std::set<int> taken;
  for (const auto& [n, path] : map) taken.insert(n);
  for (const PresentPort& port : found) {
    if (port.on_board) taken.insert(*port.on_board + 1);
  }

  std::set<int> mapUsed;
  for (const PresentPort& port : found) {
    int number = 0;
    if (port.on_board) {
      number = *port.on_board + 1;
      // An entry written by hand for this number wins over the fixed rule.
      const auto entry = map.find(number);
      // The port is left out entirely when the map gives its number to another path.
      if (entry != map.end() && entry->second != port.device_path) continue;
    } else {
      const std::string real = RealPath(port.device_path);
      // Returns the lowest unused map number whose path equals `path`; with byTarget, entries
      // whose resolved targets match also count, so a hand-made link to the device matches. 0
      // means none, since numbers start at 1.
      auto matches = [&](const std::string& path, bool byTarget) {
        for (const auto& [n, mapped] : map) {
          if (mapUsed.count(n) != 0) continue;
          if (mapped == path || (byTarget && !real.empty() && RealPath(mapped) == real)) return n;
        }
        return 0;
      };
      number = matches(port.identity, false);
      if (number == 0) number = matches(port.device_path, false);
      if (number == 0) number = matches(port.device_path, true);
      if (number == 0) {
        number = LowestFree(taken);
        taken.insert(number);
        map.emplace(number, port.identity);
        numbering.added.emplace(number, port.identity);
      }
    }
    // Marks the number used so no second port and no unlisted entry takes it.
    mapUsed.insert(number);
    list.push_back({number, PortName(number), Friendly(port.name, port.device_path), port.device_path});
  }

  // Entries written by hand for devices sysfs does not list (a simulator's
  // pseudo-terminal, a link of one's own) are shown while their path exists.
  const std::string ptsFolder = RealPath(env.dev_root + "/pts");
  for (const auto& [n, path] : map) {
    if (mapUsed.count(n) != 0) continue;
    const std::string real = RealPath(path);
    if (real.empty()) continue;
    // rfind at position 0 is a prefix test; non-pty entries get an empty name, as in "
    // (/dev/mylink)".
    const bool pty = !ptsFolder.empty() && real.rfind(ptsFolder + "/", 0) == 0;
    list.push_back({n, PortName(n), Friendly(pty ? "Pseudo-terminal" : "", path), path});
  }

  // The stable sort keeps discovery order among equal numbers, so when unique drops entries
  // sharing a name, the first one listed stays.
  std::stable_sort(list.begin(), list.end(),
                   [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.port_number < b.port_number; });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.port_name == b.port_name; }),
             list.end());
  return numbering;
}

PortNumbering NumberPresentPorts(const SettingsStore& settings, const DiscoveryEnv& env) {
  return NumberPorts(ListSerialPorts(env), ReadPortMap(settings), env);
}

bool SavePortMapEntries(SettingsStore& settings, const std::map<int, std::string>& added) {
  bool saved = true;
  // Writing goes on after a failure; the result is false if any write failed, and true for an
  // empty `added`.
  for (const auto& [number, path] : added) saved = settings.SetString(kPortMapSection, PortName(number), path) && saved;
  return saved;
}

void GetPortFriendlyNames(std::vector<std::string>& names, const std::vector<SerialPortEntry>& list) {
  // Resets `names` to 20 empty strings; entries numbered outside 1..20 are dropped.
  names.assign(kPortLabelCount, std::string());
  for (const SerialPortEntry& entry : list) {
    if (entry.port_number >= 1 && entry.port_number <= kPortLabelCount)
      names[static_cast<std::size_t>(entry.port_number - 1)] = entry.friendly_name;
  }
}

std::vector<std::string> PortComboLabels(const std::vector<SerialPortEntry>& list) {
  std::vector<std::string> names(kPortLabelCount);
  for (const SerialPortEntry& entry : list) {
    if (entry.port_number >= 1 && entry.port_number <= kPortLabelCount)
      names[static_cast<std::size_t>(entry.port_number - 1)] = entry.friendly_name;
  }
  std::vector<std::string> labels;
  labels.reserve(kPortLabelCount);
  for (int n = 1; n <= kPortLabelCount; ++n)
    labels.push_back(PortName(n) + ":" + names[static_cast<std::size_t>(n - 1)]);
  return labels;
}

std::string ResolvePortNumber(int port, const SettingsStore& settings, const DiscoveryEnv& env) {
  const PortNumbering numbering = NumberPresentPorts(settings, env);
  // A device numbered just now is named as the map would keep it.
  std::map<int, std::string> map = ReadPortMap(settings);
  // insert keeps stored entries, so an added number never overwrites one already in the map.
  map.insert(numbering.added.begin(), numbering.added.end());
  return ResolvePortNumber(port, numbering.ports, map, env);
}

std::string ResolvePortNumber(int port, const std::vector<SerialPortEntry>& present, const SettingsStore& settings,
                              const DiscoveryEnv& env) {
  if (port < 1) return {};
  return ResolvePortNumber(port, present, ReadPortMap(settings), env);
}

std::string ResolvePortNumber(int port, const std::vector<SerialPortEntry>& present,
                              const std::map<int, std::string>& portMap, const DiscoveryEnv& env) {
  if (port < 1) return {};
  // The map wins, even for an absent device, then the listed ports, and last the on-board rule:
  // port 3 gives dev_root + "/ttyS2".
  if (const auto entry = portMap.find(port); entry != portMap.end()) return entry->second;
  for (const SerialPortEntry& entry : present) {
    if (entry.port_number == port) return entry.device_path;
  }
  return env.dev_root + "/ttyS" + std::to_string(port - 1);
}

}  // namespace krt::link
