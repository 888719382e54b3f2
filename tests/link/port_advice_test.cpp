/*
 * Checks that LatencyTimerMs reads a port's latency timer from a sysfs tree built in a temporary
 * folder, also when given a link to the node, and gives nullopt without one, and that
 * SilentDeviceLine names the port.
 */
#include "link/port_advice.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace krt::link {
namespace {

TEST(LatencyTimer, ReadFromSysfsWherePresent) {
  test::TempDir dir;
  const std::string sys = dir.File("sys");
  std::filesystem::create_directories(sys + "/class/tty/ttyUSB0/device");
  std::filesystem::create_directories(sys + "/class/tty/ttyS0/device");
  test::WriteWholeFile(sys + "/class/tty/ttyUSB0/device/latency_timer", "16\n");
  std::filesystem::create_directories(dir.File("dev"));
  test::WriteWholeFile(dir.File("dev/ttyUSB0"), "");
  std::filesystem::create_symlink(dir.File("dev/ttyUSB0"), dir.File("by-id-adapter"));
  EXPECT_EQ(LatencyTimerMs(dir.File("dev/ttyUSB0"), sys), 16);
  EXPECT_EQ(LatencyTimerMs(dir.File("by-id-adapter"), sys), 16);
  // ttyS0 has a sysfs folder but no latency_timer file; ttyACM9 has no sysfs entry at all.
  EXPECT_EQ(LatencyTimerMs(dir.File("dev/ttyS0"), sys), std::nullopt);
  EXPECT_EQ(LatencyTimerMs(dir.File("dev/ttyACM9"), sys), std::nullopt);
}

TEST(SilentDevice, NamesThePort) {
  EXPECT_EQ(SilentDeviceLine("COM3 (/dev/ttyUSB0)"), "no answer from the device on COM3 (/dev/ttyUSB0)");
}

}  // namespace
}  // namespace krt::link
