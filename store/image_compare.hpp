#pragma once
// Two configuration images compared in the listing's terms: the rows that
// differ, how many bytes the listing never shows differ besides, and how many
// bytes of settings differ where the listing shows the same.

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
  // Bytes no row shows: the header, reserved bytes, blocks the model does not
  // use, and communication settings the model's listing has no row for.
  std::size_t other_bytes = 0;
  // Bytes of settings outside the communication block that differ although
  // the listing shows the same (it shows some values alike, such as an
  // unknown colour code): a device that holds them otherwise holds other settings.
  std::size_t hidden_bytes = 0;
  // Bytes that differ between the images as read but that the tool does not
  // load from them (nor a download send): counted apart, since the loaded
  // configurations may be equal all the same.
  std::size_t unloaded_bytes = 0;

  bool SameSettings() const { return differences.empty() && hidden_bytes == 0 && old_model == new_model; }
  bool Equal() const { return SameSettings() && other_bytes == 0; }
};

// The listing of a loaded configuration as rows.
listing::Rows ListingRows(const ConfigDB& db);

// Two loaded configurations, the first as the old side.
ImageComparison CompareConfigs(const ConfigDB& oldDb, const ConfigDB& newDb);

// kDbOk, or the database's refusal of either image (kDbNotAccepted,
// kDbBadImage); each image is checked as one from a device.
int CompareImages(const Bytes& oldImage, const Bytes& newImage, ImageComparison& out);

}  // namespace krt
