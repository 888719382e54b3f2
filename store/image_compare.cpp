#include "store/image_compare.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "image/image_layout.hpp"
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

// What a differing field occurrence is to the listing.
enum class SpanKind {
  kShown,   // its change shows in a row
  kHidden,  // a row reads it, but shows the change alike
  kOther,   // no row reads it (in this model and format), or the device may keep its own
};

// Tries field occurrences in the old loaded image and lists the result.
class SpanProbe {
 public:
  SpanProbe(int modelIndex, const Bytes& oldLoaded, const listing::Rows& oldRows)
      : data_(data::MakeConfigData(modelIndex)), old_(oldLoaded), rows_(oldRows) {}

  SpanKind Kind(const image::ListedSpan& span, const Bytes& newLoaded) {
    const auto at = [](const Bytes& image, std::size_t offset) {
      return image.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    const Bytes changed(at(newLoaded, span.begin), at(newLoaded, span.end));
    if (Shows(span, changed)) return SpanKind::kShown;
    if (span.communication) return SpanKind::kOther;
    // Read by a row when some other value shows: one byte a step away, or all clear or all set.
    const Bytes own(at(old_, span.begin), at(old_, span.end));
    for (std::size_t k = 0; k < own.size(); ++k) {
      Bytes trial = own;
      trial[k] ^= 1;
      if (Shows(span, trial)) return SpanKind::kHidden;
    }
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
      const Bytes trial(own.size(), fill);
      if (trial != own && Shows(span, trial)) return SpanKind::kHidden;
    }
    return SpanKind::kOther;
  }

 private:
  bool Shows(const image::ListedSpan& span, const Bytes& bytes) {
    Bytes mixed = old_;
    std::copy(bytes.begin(), bytes.end(), mixed.begin() + static_cast<std::ptrdiff_t>(span.begin));
    return data_->LoadImage(mixed) != data::kLoadDone || RowsOf(*data_).rows != rows_.rows;
  }

  std::unique_ptr<data::ConfigData> data_;
  const Bytes& old_;
  const listing::Rows& rows_;
};

// Sorts each byte that differs between the images as they arrived (`raw`)
// into a row difference, a byte no row shows, or a hidden one: each differing
// field occurrence is put alone into the old configuration and listed.
void CountUnshownBytes(const ConfigDB& oldDb, ByteView oldRaw, const ConfigDB& newDb, ByteView newRaw,
                       const listing::Rows& oldRows, ImageComparison& out) {
  Bytes oldLoaded;
  Bytes newLoaded;
  oldDb.CopyImage(oldLoaded);
  newDb.CopyImage(newLoaded);
  // A field tried in the old image shows as the old format lists it; across
  // models or formats the rows differ in their own right.
  const bool sameLayout = out.old_model == out.new_model && std::equal(oldLoaded.begin() + image::kOffFormatMajor,
                                                                       oldLoaded.begin() + image::kOffFormatMinor + 2,
                                                                       newLoaded.begin() + image::kOffFormatMajor);
  std::optional<SpanProbe> probe;
  if (sameLayout) probe.emplace(out.old_model, oldLoaded, oldRows);
  std::optional<image::ListedSpan> probed;
  SpanKind kind = SpanKind::kShown;
  const std::size_t length = std::max(oldRaw.size(), newRaw.size());
  for (std::size_t k = 0; k < length; ++k) {
    if (k < oldRaw.size() && k < newRaw.size() && oldRaw[k] == newRaw[k]) continue;
    const std::optional<image::ListedSpan> span = image::ListedSpanAt(k);
    // Not a listed byte, or one the loader does not keep for this model.
    if (!span || k >= oldLoaded.size() || k >= newLoaded.size() || oldLoaded[k] == newLoaded[k]) {
      ++out.other_bytes;
      continue;
    }
    if (!probe) continue;
    if (!probed || probed->begin != span->begin) {
      kind = probe->Kind(*span, newLoaded);
      probed = span;
    }
    if (kind == SpanKind::kHidden) ++out.hidden_bytes;
    if (kind == SpanKind::kOther) ++out.other_bytes;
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

// The bytes that differ as read but not as loaded: the loader dropped them
// from at least one side. A byte only one image has differs.
std::size_t CountUnloadedBytes(ByteView oldRead, ByteView oldLoaded, ByteView newRead, ByteView newLoaded) {
  const auto differs = [](ByteView a, ByteView b, std::size_t k) {
    return k >= a.size() || k >= b.size() || a[k] != b[k];
  };
  std::size_t count = 0;
  const std::size_t length = std::max(oldRead.size(), newRead.size());
  for (std::size_t k = 0; k < length; ++k) {
    if (differs(oldRead, newRead, k) && !differs(oldLoaded, newLoaded, k)) ++count;
  }
  return count;
}

}  // namespace

ImageComparison CompareConfigs(const ConfigDB& oldDb, const ConfigDB& newDb) {
  Bytes oldImage;
  Bytes newImage;
  oldDb.CopyImage(oldImage);
  newDb.CopyImage(newImage);
  ImageComparison out = Compared(oldDb, oldImage, newDb, newImage);
  out.unloaded_bytes = CountUnloadedBytes(oldDb.ImageAsRead(), oldImage, newDb.ImageAsRead(), newImage);
  return out;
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
