#include "store/image_compare.hpp"

#include "image/unlisted_bytes.hpp"
#include "listing/row_sink.hpp"
#include "store/config_db.hpp"

namespace krt {

namespace {

listing::Rows RowsOf(const ConfigDB& db) {
  listing::Rows rows;
  listing::RowCollector collector(rows);
  db.DataForModel(db.GetModelIndex()).WriteRows(collector);
  return rows;
}

}  // namespace

int CompareImages(const Bytes& oldImage, const Bytes& newImage, ImageComparison& out) {
  // Databases of their own: the images are read as the device's, and nobody
  // else's configuration is touched.
  ConfigDB oldDb;
  ConfigDB newDb;
  if (const int loaded = oldDb.LoadFromDevice(oldImage); loaded < 0) return loaded;
  if (const int loaded = newDb.LoadFromDevice(newImage); loaded < 0) return loaded;
  out = {};
  out.old_model = oldDb.GetModelIndex();
  out.new_model = newDb.GetModelIndex();
  const listing::Rows oldRows = RowsOf(oldDb);
  const listing::Rows newRows = RowsOf(newDb);
  out.differences = listing::CompareRows(oldRows.rows, newRows.rows);
  out.other_bytes = image::CountUnlistedBytesDiffering(oldImage, newImage);
  return kDbOk;
}

}  // namespace krt
