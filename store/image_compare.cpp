#include "store/image_compare.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "image/models/model_classes.hpp"
#include "image/unlisted_bytes.hpp"
#include "listing/row_sink.hpp"
#include "store/config_db.hpp"

namespace krt {

namespace {

listing::Rows RowsOf(const data::ConfigData& data) {
  listing::Rows rows;
  listing::RowCollector collector(rows);
  data.WriteRows(collector);
  return rows;
}

}  // namespace

listing::Rows ListingRows(const ConfigDB& db) {
  return RowsOf(db.DataForModel(db.GetModelIndex()));
}

namespace {

// Sorts each byte that differs between the images as they arrived (`raw`)
// into a row difference, an unshown byte or a hidden one. A listed field whose
// new bytes, put alone into the old configuration, leave its listing as it
// was is not shown by any row.
void CountUnshownBytes(const ConfigDB& oldDb, ByteView oldRaw, const ConfigDB& newDb, ByteView newRaw,
                       const listing::Rows& oldRows, ImageComparison& out) {
  Bytes oldLoaded;
  Bytes newLoaded;
  oldDb.CopyImage(oldLoaded);
  newDb.CopyImage(newLoaded);
  const bool sameModel = out.old_model == out.new_model;
  std::unique_ptr<data::ConfigData> probe = sameModel ? data::MakeConfigData(out.old_model) : nullptr;
  std::optional<image::ListedSpan> probed;
  bool probedShows = false;
  const std::size_t length = std::max(oldRaw.size(), newRaw.size());
  for (std::size_t k = 0; k < length; ++k) {
    if (k < oldRaw.size() && k < newRaw.size() && oldRaw[k] == newRaw[k]) continue;
    const std::optional<image::ListedSpan> span = image::ListedSpanAt(k);
    // Not a listed byte, or one the loader does not keep for this model.
    if (!span || k >= oldLoaded.size() || k >= newLoaded.size() || oldLoaded[k] == newLoaded[k]) {
      ++out.other_bytes;
      continue;
    }
    if (!sameModel) continue;  // the rows already differ throughout
    if (!probed || probed->begin != span->begin) {
      Bytes mixed = oldLoaded;
      std::copy(newLoaded.begin() + static_cast<std::ptrdiff_t>(span->begin),
                newLoaded.begin() + static_cast<std::ptrdiff_t>(span->end),
                mixed.begin() + static_cast<std::ptrdiff_t>(span->begin));
      probedShows = probe->LoadImage(mixed) != data::kLoadDone || RowsOf(*probe).rows != oldRows.rows;
      probed = span;
    }
    if (probedShows) continue;
    ++(span->communication ? out.other_bytes : out.hidden_bytes);
  }
}

ImageComparison Compared(const ConfigDB& oldDb, ByteView oldImage, const ConfigDB& newDb, ByteView newImage) {
  ImageComparison out;
  out.old_model = oldDb.GetModelIndex();
  out.new_model = newDb.GetModelIndex();
  const listing::Rows oldRows = ListingRows(oldDb);
  out.differences = listing::CompareRows(oldRows.rows, ListingRows(newDb).rows);
  CountUnshownBytes(oldDb, oldImage, newDb, newImage, oldRows, out);
  return out;
}

}  // namespace

ImageComparison CompareConfigs(const ConfigDB& oldDb, const ConfigDB& newDb) {
  Bytes oldImage;
  Bytes newImage;
  oldDb.CopyImage(oldImage);
  newDb.CopyImage(newImage);
  return Compared(oldDb, oldImage, newDb, newImage);
}

int CompareImages(const Bytes& oldImage, const Bytes& newImage, ImageComparison& out) {
  // Databases of their own: the images are read as the device's, and nobody
  // else's configuration is touched.
  ConfigDB oldDb;
  ConfigDB newDb;
  if (const int loaded = oldDb.LoadFromDevice(oldImage); loaded < 0) return loaded;
  if (const int loaded = newDb.LoadFromDevice(newImage); loaded < 0) return loaded;
  out = Compared(oldDb, oldImage, newDb, newImage);
  return kDbOk;
}

}  // namespace krt
