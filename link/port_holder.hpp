#pragma once
// Who holds a serial port that we cannot have, as far as /proc lets us see.

#include <sys/types.h>

#include <string>

namespace krt::link {

// "ModemManager (pid 812)" for the process that holds `devicePath` (its
// flock first, then any open descriptor of another process); empty when
// nobody visible holds it. `procRoot` is "/proc" outside tests.
std::string DescribePortHolder(const std::string& devicePath, const std::string& procRoot = "/proc");

// "bash (pid 4242)" for a process whose controlling terminal is the terminal
// device `rdev` (its session's leader when visible); empty when no visible
// process has it as its controlling terminal.
std::string DescribeTerminalSession(dev_t rdev, const std::string& procRoot = "/proc");

// The pseudo-terminal multiplexer (/dev/ptmx, /dev/pts/ptmx): opening it
// makes a new terminal, and each descriptor of it is one terminal's controlling end.
bool IsPtyMultiplexer(dev_t rdev);

// True when `devicePath` is the device end of a pseudo-terminal that nobody
// has locked and that no other process holds except ones that also hold a
// pseudo-terminal's controlling end (a simulator keeping its line open).
bool HeldOnlyByLineKeepers(const std::string& devicePath, const std::string& procRoot = "/proc");

}  // namespace krt::link
