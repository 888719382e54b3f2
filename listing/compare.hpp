#pragma once
// Row-by-row comparison of two listings, in the listing's own terms.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/row_sink.hpp"

namespace krt::listing {

// One row that differs: changed (both sides), removed (no new fields) or
// added (no old fields).
struct Difference {
  std::string section;
  std::string group;
  std::string item;
  std::optional<std::vector<std::string>> oldFields;
  std::optional<std::vector<std::string>> newFields;

  friend bool operator==(const Difference&, const Difference&) = default;
};

// Rows are aligned per section by group, item and their order of occurrence,
// with a longest common subsequence, so a row on one side only does not shift
// the rows after it. Sections come in the old listing's order, then those only
// the new listing has. Empty when the rows are equal.
std::vector<Difference> CompareRows(std::span<const Row> oldRows, std::span<const Row> newRows);

// A row's data fields as one UTF-8 text joined by ", ", as every front end
// shows them; trailing empty fields carry nothing to read and are left out.
std::string JoinedFields(const std::vector<std::string>& fields);

// One difference as a line of UTF-8 text, "Group / Item: old -> new", with
// `noRow` for the side that lacks the row.
std::string DifferenceLine(const Difference& d, std::string_view noRow);

}  // namespace krt::listing
