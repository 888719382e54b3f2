#pragma once
// Who holds a serial port that we cannot have, as far as /proc lets us see.

#include <string>

namespace krt::link {

// "ModemManager (pid 812)" for the process that holds `devicePath` (its
// flock first, then any open descriptor of another process); empty when
// nobody visible holds it. `procRoot` is "/proc" outside tests.
std::string DescribePortHolder(const std::string& devicePath, const std::string& procRoot = "/proc");

}  // namespace krt::link
