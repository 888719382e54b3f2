#include "link/port_discovery.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

#include "base/settings.hpp"

namespace krt::link {

namespace {

namespace fs = std::filesystem;

// Levels between a tty's device and the USB device that names it
// (ttyUSB0 -> interface -> USB device); a little slack for hubs of drivers.
constexpr int kMaxLevelsToUsbDevice = 4;
// sysfs attributes are small; anything longer is not a name.
constexpr std::size_t kMaxAttributeLength = 256;

// An attribute's text without its line end; empty when absent.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text(kMaxAttributeLength, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  // Control bytes would break a one-line label.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

// "ttyS<k>" -> k; nullopt for any other name.
std::optional<int> OnBoardIndex(std::string_view name) {
  constexpr std::string_view kPrefix = "ttyS";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(std::string(digits));
}

// Asks the 8250 driver whether a UART answered at this port's address.
bool DriverHasUart(const std::string& devicePath) {
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;  // cannot tell; better shown than hidden
  struct serial_struct info {};
  const bool known = ::ioctl(fd, TIOCGSERIAL, &info) != 0 || info.type != PORT_UNKNOWN;
  ::close(fd);
  return known;
}

// The legacy driver creates ttyS0..ttySn whether or not a UART is there;
// those placeholders report the port type "unknown" (0).
bool HasUart(const fs::path& ttyEntry, const std::string& devicePath, const DiscoveryEnv& env) {
  std::error_code ec;
  if (fs::exists(ttyEntry / "type", ec)) {
    const auto type = ParseInt32(ReadAttribute(ttyEntry / "type"));
    return type.value_or(1) != PORT_UNKNOWN;
  }
  return env.has_uart ? env.has_uart(devicePath) : DriverHasUart(devicePath);
}

// The USB product (or manufacturer) above the device, else its driver's name.
std::string DeviceName(const fs::path& deviceLink, const fs::path& sysfsRoot) {
  std::error_code ec;
  fs::path dir = fs::canonical(deviceLink, ec);
  if (ec) return {};
  const fs::path stop = fs::weakly_canonical(sysfsRoot, ec);
  fs::path walk = dir;
  for (int level = 0; level <= kMaxLevelsToUsbDevice && !walk.empty() && walk != stop; ++level) {
    if (std::string product = ReadAttribute(walk / "product"); !product.empty()) return product;
    if (std::string maker = ReadAttribute(walk / "manufacturer"); !maker.empty()) return maker;
    if (walk == walk.parent_path()) break;
    walk = walk.parent_path();
  }
  // Newer kernels put a generic "port" device of the serial-base bus between
  // the tty and the hardware; the hardware's driver is the telling name.
  walk = dir;
  for (int level = 0; level <= kMaxLevelsToUsbDevice && !walk.empty() && walk != stop; ++level) {
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(walk / "driver", linkError);
    if (!linkError && driver.parent_path().parent_path().filename() != "serial-base") return driver.filename().string();
    if (walk == walk.parent_path()) break;
    walk = walk.parent_path();
  }
  return {};
}

// tty name -> its stable name in /dev/serial/by-id (the first, by name).
std::map<std::string, std::string> ByIdNames(const DiscoveryEnv& env) {
  std::map<std::string, std::string> out;
  const fs::path folder = fs::path(env.dev_root) / "serial" / "by-id";
  std::error_code ec;
  std::vector<fs::path> links;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) links.push_back(it->path());
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(link, linkError);
    if (linkError) continue;
    out.emplace(target.filename().string(), link.string());
  }
  return out;
}

std::vector<PresentPort> ScanSysfs(const DiscoveryEnv& env) {
  std::vector<PresentPort> found;
  const fs::path classTty = fs::path(env.sysfs_root) / "class" / "tty";
  const auto byId = ByIdNames(env);
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(classTty, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    std::error_code linkError;
    // Virtual terminals, ptmx and the console have no device behind them.
    if (!fs::exists(entry / "device", linkError)) continue;
    PresentPort port;
    port.tty = entry.filename().string();
    std::string devName = port.tty;
    std::replace(devName.begin(), devName.end(), '!', '/');  // sysfs spelling of a subfolder
    port.device_path = env.dev_root + "/" + devName;
    port.on_board = OnBoardIndex(port.tty);
    if (port.on_board && !HasUart(entry, port.device_path, env)) continue;
    const auto stable = byId.find(port.tty);
    port.identity = stable != byId.end() ? stable->second : port.device_path;
    port.name = DeviceName(entry / "device", env.sysfs_root);
    found.push_back(std::move(port));
  }
  return found;
}

}  // namespace

std::vector<PresentPort> ListSerialPorts(const DiscoveryEnv& env) {
  return ScanSysfs(env);
}

}  // namespace krt::link
