#include "store/image_compare.hpp"

#include "image/unlisted_bytes.hpp"
#include "listing/row_sink.hpp"
#include "store/config_db.hpp"

namespace krt {

listing::Rows ListingRows(const ConfigDB& db) {
  listing::Rows rows;
  listing::RowCollector collector(rows);
  db.DataForModel(db.GetModelIndex()).WriteRows(collector);
  return rows;
}

namespace {

ImageComparison Compared(const ConfigDB& oldDb, const Bytes& oldImage, const ConfigDB& newDb, const Bytes& newImage) {
  ImageComparison out;
  out.old_model = oldDb.GetModelIndex();
  out.new_model = newDb.GetModelIndex();
  out.differences = listing::CompareRows(ListingRows(oldDb).rows, ListingRows(newDb).rows);
  out.other_bytes = image::CountUnlistedBytesDiffering(oldImage, newImage);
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
