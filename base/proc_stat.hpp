#pragma once
// The fields of a line of /proc/PID/stat, which both the file writer (when a
// process started) and the port code (a process's session and terminal) read.

#include <string>
#include <string_view>
#include <vector>

namespace krt {

// The fields after the command name, from the state (field 3) on: the name in
// parentheses may hold spaces and parentheses, so it is skipped up to its last ')'.
// Empty when the line has no command name.
std::vector<std::string> ProcStatFields(std::string_view line);

// Field numbers of proc(5), as indexes into ProcStatFields.
inline constexpr std::size_t kProcStatSession = 6 - 3;
inline constexpr std::size_t kProcStatTerminal = 7 - 3;
inline constexpr std::size_t kProcStatStartTime = 22 - 3;

}  // namespace krt
