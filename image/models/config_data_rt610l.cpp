// The configuration listing of the RT610L.

#include "image/models/model_classes.hpp"
#include "listing/listing.hpp"
#include "listing/row_sink.hpp"
#include "listing/sections.hpp"

namespace data {

// Renders the rows as CSV into `out` through a CsvSink and returns WriteRows' result.
int ConfigDataRt610L::WriteListing(std::string& out) const {
  krt::listing::CsvSink sink(out);
  return WriteRows(sink);
}

int ConfigDataRt610L::WriteRows(krt::listing::RowSink& out) const {
  // Five sections, in output order: display, keys, communication, language and the user parameter
  // table.
  static constexpr krt::listing::RowSectionWriter kSections[] = {
      krt::listing::WriteDisplaySettings, krt::listing::WriteKeySettings,        krt::listing::WriteCommunication,
      krt::listing::WriteLanguage,        krt::listing::WriteUserParameterTable,
  };
  return krt::listing::WriteModelListing(Image(), ListingTitle(), kSections, out);
}

}  // namespace data
