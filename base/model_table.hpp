#pragma once
// Every fact about a controller model, one row each. Everything that names,
// numbers, titles or accepts a model reads it here; a new model is a new row
// (plus its listing sections).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace krt::models {

struct FormatVersion {
  std::int16_t major;
  std::int16_t minor;
};

inline constexpr std::size_t kMaxFormatVersions = 5;

struct Model {
  int model_index;           // the host's number for the model (8 and 10 belong to none)
  std::uint16_t model_code;  // in the image header
  int type_code;             // in byte 0 of the device's status answer
  std::string_view name;
  std::string_view cfg_file_name;  // proposed for "Write CFG file"
  std::string_view csv_file_name;  // proposed for "Export CSV"
  std::string_view listing_title;
  std::string_view trend_title;  // empty: no short trend
  // The only image format versions the host accepts, oldest first.
  std::array<FormatVersion, kMaxFormatVersions> format_versions;
  std::size_t format_version_count;
  bool download_accepted;
  bool short_trend;

  constexpr std::span<const FormatVersion> FormatVersions() const {
    return {format_versions.data(), format_version_count};
  }
  // The newest accepted format version, the one a device of the model carries.
  constexpr FormatVersion NewestFormat() const { return format_versions[format_version_count - 1]; }
};

// In the order of the device type codes.
inline constexpr std::array<Model, 10> kModels = {{
    {0,
     100,
     10,
     "KRT410",
     "KRT410.cfg",
     "KRT410.csv",
     "KRT410 Configuration",
     "",
     {{{1, 1}, {3, 0}, {3, 1}, {3, 2}}},
     4,
     true,
     false},
    {2,
     110,
     11,
     "KRT411",
     "KRT411.cfg",
     "KRT411.csv",
     "KRT411 Configuration",
     "",
     {{{1, 1}, {3, 0}, {3, 1}, {3, 2}}},
     4,
     true,
     false},
    {1,
     200,
     20,
     "KRT610",
     "KRT610.cfg",
     "KRT610.csv",
     "KRT610 Configuration",
     "KRT610 Short trend data",
     {{{1, 0}, {1, 1}, {3, 0}, {3, 1}, {3, 2}}},
     5,
     true,
     true},
    {3,
     210,
     21,
     "KRT611",
     "KRT611.cfg",
     "KRT611.csv",
     "KRT611 Configuration",
     "KRT611 Short trend data",
     {{{1, 1}, {3, 0}, {3, 1}, {3, 2}}},
     4,
     true,
     true},
    {9,
     6200,
     40,
     "RT610X",
     "RT610X.cfg",
     "RT610X.csv",
     "RT610X Configuration",
     "RT610X Short trend data",
     {{{3, 2}}},
     1,
     true,
     true},
    {11,
     6210,
     41,
     "RT611X",
     "RT611X.cfg",
     "RT611X.csv",
     "RT611X Configuration",
     "RT611X Short trend data",
     {{{3, 2}}},
     1,
     true,
     true},
    {4,
     1200,
     120,
     "RT610J",
     "RT610J.cfg",
     "RT610J.csv",
     "RT610J Configuration",
     "RT610J Short trend data",
     {{{2, 0}, {2, 1}, {2, 2}}},
     3,
     true,
     true},
    {5,
     2200,
     170,
     "RT610N",
     "RT610N.cfg",
     "RT610N.csv",
     "RT610N Configuration",
     "RT610N Short trend data",
     {{{2, 2}}},
     1,
     true,
     true},
    {7,
     4200,
     180,
     "RT610M",
     "RT610M.cfg",
     "RT610M.csv",
     "RT610M Configuration",
     "RT610M Short trend data",
     {{{2, 3}}},
     1,
     true,
     true},
    {6,
     3200,
     220,
     "RT610L",
     "RT610L.cfg",
     "RT610L.csv",
     "RT610L Configuration",
     "RT610L Short trend data",
     {{{3, 2}}},
     1,
     true,
     true},
}};

// The row of a model by its exact name, at compile time: a misspelt name does not compile.
consteval const Model& Named(std::string_view name) {
  for (const Model& m : kModels) {
    if (m.name == name) return m;
  }
  throw "no model of that name";
}

// Lookups at run time; nullptr when no model has the key.
const Model* ByIndex(int modelIndex);
const Model* ByModelCode(int modelCode);
const Model* ByTypeCode(int typeCode);
const Model* ByNameIgnoringCase(std::string_view name);

// The model's name by model index; empty for an index without a model.
std::string_view NameOf(int modelIndex);
bool IsFormatAccepted(int modelIndex, int major, int minor);

}  // namespace krt::models
