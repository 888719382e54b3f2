#pragma once
// Two configuration images compared in the listing's terms: the rows that
// differ, and how many bytes the listing never shows differ besides.

#include <cstddef>
#include <vector>

#include "base/bytes.hpp"
#include "listing/compare.hpp"
#include "listing/row_sink.hpp"

namespace krt {

class ConfigDB;

struct ImageComparison {
  int old_model = -1;  // model index of each image
  int new_model = -1;
  std::vector<listing::Difference> differences;
  std::size_t other_bytes = 0;

  bool Equal() const { return differences.empty() && other_bytes == 0 && old_model == new_model; }
};

// The listing of a loaded configuration as rows.
listing::Rows ListingRows(const ConfigDB& db);

// Two loaded configurations, the first as the old side.
ImageComparison CompareConfigs(const ConfigDB& oldDb, const ConfigDB& newDb);

// kDbOk, or the database's refusal of either image (kDbNotAccepted,
// kDbBadImage); each image is checked as one from a device.
int CompareImages(const Bytes& oldImage, const Bytes& newImage, ImageComparison& out);

}  // namespace krt
