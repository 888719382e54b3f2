#pragma once
// The command line: its options, the help text, and how arguments name
// ports and the standard streams.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/csv_encoding.hpp"

namespace krt::cli {

struct Options {
  std::optional<std::string> port;
  bool force = false;
  bool verify = false;  // accepted: a download verifies unless --no-verify
  bool no_verify = false;
  bool no_backup = false;
  bool dry_run = false;
  bool allow_other_model = false;
  bool json = false;
  bool csv = false;  // show: the CSV listing itself
  // export, trend: the CSV file's character set (--encoding); Shift-JIS unless given.
  std::optional<CsvEncoding> encoding;
  bool quiet = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> arguments;
};

// Parses the command line; the error text when it cannot be understood.
// Short options combine as usual: -fp5 is -f -p 5.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& options);

// The candidate nearest to a mistyped `word` (at most two edits away, and
// fewer than its length), for "did you mean ...?"; empty when none is near.
std::string Nearest(std::string_view word, std::span<const std::string_view> candidates);

// "-" names the standard streams.
constexpr const char* kStandardStream = "-";
std::string OutputPath(const std::string& argument);
std::string InputPath(const std::string& argument);

// The number of a port written "3", "COM3" or "com3"; nothing for a device path.
std::optional<int> PortNumberText(std::string_view text);

}  // namespace krt::cli
