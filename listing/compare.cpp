// Alignment of two listings' rows and the differences between them.

#include "listing/compare.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/shift_jis.hpp"

namespace krt::listing {
namespace {

// Where a row stands: its group, its item and how often that pair came before it.
struct Key {
  // Comparing the views compares the text, so rows match by the group and item strings themselves;
  // the views point into the caller's rows, which must outlive the keys.
  std::string_view group;
  std::string_view item;
  // Counts the earlier rows of the section with this same group and item, so repeated pairs stay
  // apart: rows (G,A), (G,B), (G,A) get 0, 0, 1, and the second (G,A) can match only the other
  // side's second.
  std::size_t occurrence;
  friend bool operator==(const Key&, const Key&) = default;
};

// A run of adjacent rows that share one section name; `rows` views the caller's span, and
// `keys[i]` belongs to `rows[i]`.
struct Section {
  std::string_view name;
  std::span<const Row> rows;
  std::vector<Key> keys;
};

// Cuts the rows into maximal runs of equal section names, so a name that comes back after another
// section starts a second Section of that name. Empty input gives no sections.
std::vector<Section> SplitSections(std::span<const Row> rows) {
  std::vector<Section> sections;
  std::size_t begin = 0;
  while (begin < rows.size()) {
    std::size_t end = begin + 1;
    while (end < rows.size() && rows[end].section == rows[begin].section) ++end;
    Section section{rows[begin].section, rows.subspan(begin, end - begin), {}};
    section.keys.reserve(section.rows.size());
    for (std::size_t i = 0; i < section.rows.size(); ++i) {
      const Row& row = section.rows[i];
      std::size_t occurrence = 0;
      for (std::size_t j = 0; j < i; ++j) {
        if (section.keys[j].group == row.group && section.keys[j].item == row.item) ++occurrence;
      }
      section.keys.push_back(Key{row.group, row.item, occurrence});
    }
    sections.push_back(std::move(section));
    begin = end;
  }
  return sections;
}

// `row` supplies the labels: callers pass the new row for changed and added rows and the old row
// for removed ones. A null side leaves that optional empty.
void AddDifference(std::vector<Difference>& out, const Row& row, const Row* oldRow, const Row* newRow) {
  Difference difference{row.section, row.group, row.item, std::nullopt, std::nullopt};
  if (oldRow != nullptr) difference.oldFields = oldRow->fields;
  if (newRow != nullptr) difference.newFields = newRow->fields;
  out.push_back(std::move(difference));
}

// A missing section is compared as the empty one, so every row of the other side comes out as
// removed or added.
void CompareSection(const Section* oldSection, const Section* newSection, std::vector<Difference>& out) {
  static const Section kEmpty{};
  const Section& a = oldSection != nullptr ? *oldSection : kEmpty;
  const Section& b = newSection != nullptr ? *newSection : kEmpty;
  const std::size_t n = a.rows.size();
  const std::size_t m = b.rows.size();
  // Equal heads and tails need no table; most comparisons end here.
  std::size_t head = 0;
  while (head < n && head < m && a.keys[head] == b.keys[head]) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && a.keys[n - 1 - tail] == b.keys[m - 1 - tail]) ++tail;
  const std::size_t rn = n - head - tail;
  const std::size_t rm = m - head - tail;
  // lengths[i][j]: longest common run of the old rows from i and the new rows from j.
  std::vector<std::size_t> lengths((rn + 1) * (rm + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return lengths[i * (rm + 1) + j]; };
  // Filled from the end backwards; the extra last row and column stay 0 and serve as the base of
  // the recurrence.
  for (std::size_t i = rn; i-- > 0;) {
    for (std::size_t j = rm; j-- > 0;) {
      at(i, j) = a.keys[head + i] == b.keys[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  const auto compareMatched = [&](std::size_t i, std::size_t j) {
    if (a.rows[i].fields != b.rows[j].fields) AddDifference(out, b.rows[j], &a.rows[i], &b.rows[j]);
  };
  for (std::size_t k = 0; k < head; ++k) compareMatched(k, k);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < rn || j < rm) {
    if (i < rn && j < rm && a.keys[head + i] == b.keys[head + j]) {
      compareMatched(head + i, head + j);
      ++i;
      ++j;
    } else if (i < rn && (j == rm || at(i + 1, j) >= at(i, j + 1))) {
      AddDifference(out, a.rows[head + i], &a.rows[head + i], nullptr);
      ++i;
    } else {
      AddDifference(out, b.rows[head + j], nullptr, &b.rows[head + j]);
      ++j;
    }
  }
  for (std::size_t k = 0; k < tail; ++k) compareMatched(n - tail + k, m - tail + k);
}

}  // namespace

// Each old section is paired with the first new section of its name, because find returns the
// first match.
std::vector<Difference> CompareRows(std::span<const Row> oldRows, std::span<const Row> newRows) {
  const std::vector<Section> oldSections = SplitSections(oldRows);
  const std::vector<Section> newSections = SplitSections(newRows);
  const auto find = [](const std::vector<Section>& sections, std::string_view name) -> const Section* {
    const auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
    return it == sections.end() ? nullptr : &*it;
  };
  std::vector<Difference> out;
  for (const Section& section : oldSections) CompareSection(&section, find(newSections, section.name), out);
  for (const Section& section : newSections) {
    if (find(oldSections, section.name) == nullptr) CompareSection(nullptr, &section, out);
  }
  return out;
}

std::string JoinedFields(const std::vector<std::string>& fields) {
  std::size_t count = fields.size();
  while (count > 0 && fields[count - 1].empty()) --count;
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) text += ", ";
    text += ShiftJisForDisplay(fields[k]);
  }
  return text;
}

std::string DifferenceLine(const Difference& d, std::string_view noRow) {
  const auto side = [noRow](const std::optional<std::vector<std::string>>& fields) {
    return fields ? JoinedFields(*fields) : std::string(noRow);
  };
  // The item is checked after conversion; when it is empty the line shows the group alone, with no
  // " / " separator.
  const std::string item = ShiftJisForDisplay(d.item);
  return ShiftJisForDisplay(d.group) + (item.empty() ? "" : " / " + item) + ": " + side(d.oldFields) + " -> " +
         side(d.newFields);
}

}  // namespace krt::listing
