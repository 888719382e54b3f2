/*
 * Splits the text after the line's last ')' at white space, so a command name holding spaces or
 * parentheses cannot shift the field indexes.
 */
#include "base/proc_stat.hpp"

#include <sstream>

namespace krt {

std::vector<std::string> ProcStatFields(std::string_view line) {
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return {};
  std::istringstream in{std::string(line.substr(close + 1))};
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(std::move(field));
  return fields;
}

}  // namespace krt
