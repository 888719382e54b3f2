/*
 * Checks at compile time that each model row's file names and titles are its name plus a fixed
 * suffix and that its version count fits, then answers run-time lookups by a linear search over
 * the rows. Each lookup returns the first matching row or nullptr, and NameOf and IsFormatAccepted
 * build on the index lookup.
 */
#include "base/model_table.hpp"

#include <algorithm>
#include <cctype>

namespace krt::models {
namespace {

// A row's texts all follow from its name; a typo in one of them fails here.
constexpr bool Derived(std::string_view text, std::string_view name, std::string_view suffix) {
  return text.size() == name.size() + suffix.size() && text.substr(0, name.size()) == name &&
         text.substr(name.size()) == suffix;
}

constexpr bool RowsAreConsistent() {
  for (const Model& m : kModels) {
    if (!Derived(m.cfg_file_name, m.name, ".cfg") || !Derived(m.csv_file_name, m.name, ".csv") ||
        !Derived(m.listing_title, m.name, " Configuration")) {
      return false;
    }
    // A row has a short trend exactly when it has a trend title: KRT410 has neither, KRT610 has
    // both.
    if (m.short_trend != !m.trend_title.empty()) return false;
    if (m.short_trend && !Derived(m.trend_title, m.name, " Short trend data")) return false;
    // NewestFormat reads element count - 1, so a count of 0 or above kMaxFormatVersions would fall
    // outside the array.
    if (m.format_version_count == 0 || m.format_version_count > kMaxFormatVersions) return false;
  }
  return true;
}
// A row that breaks any of these rules stops the build instead of misbehaving at run time.
static_assert(RowsAreConsistent());

template <class Key>
const Model* Find(Key key) {
  // Rows are searched in table order, so if two rows shared a key, the earlier one would be
  // returned.
  const auto row = std::find_if(kModels.begin(), kModels.end(), key);
  return row == kModels.end() ? nullptr : &*row;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Compares with toupper applied to both bytes; the cast to unsigned char keeps bytes above 0x7F
  // valid for toupper, so "krt410" finds KRT410.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

const Model* ByIndex(int modelIndex) {
  return Find([modelIndex](const Model& m) { return m.model_index == modelIndex; });
}

const Model* ByModelCode(int modelCode) {
  return Find([modelCode](const Model& m) { return m.model_code == modelCode; });
}

const Model* ByTypeCode(int typeCode) {
  return Find([typeCode](const Model& m) { return m.type_code == typeCode; });
}

const Model* ByNameIgnoringCase(std::string_view name) {
  return Find([name](const Model& m) { return SameIgnoringCase(m.name, name); });
}

std::string_view NameOf(int modelIndex) {
  const Model* m = ByIndex(modelIndex);
  return m != nullptr ? m->name : std::string_view();
}

bool IsFormatAccepted(int modelIndex, int major, int minor) {
  const Model* m = ByIndex(modelIndex);
  // An index without a model, such as 8 or 10, accepts no format.
  if (m == nullptr) return false;
  const auto versions = m->FormatVersions();
  // Only an exact major and minor pair counts: for KRT410, 3.1 is accepted, while 2.0 and 3.3 are
  // not.
  return std::any_of(versions.begin(), versions.end(),
                     [&](const FormatVersion& v) { return v.major == major && v.minor == minor; });
}

}  // namespace krt::models
