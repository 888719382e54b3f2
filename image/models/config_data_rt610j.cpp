// The configuration listing of the RT610J.

#include "image/models/model_classes.hpp"
#include "listing/listing.hpp"
#include "listing/row_sink.hpp"
#include "listing/sections.hpp"

namespace data {

// Renders the rows as CSV into `out` through a CsvSink and returns WriteRows' result.
int ConfigDataRt610J::WriteListing(std::string& out) const {
  krt::listing::CsvSink sink(out);
  return WriteRows(sink);
}

int ConfigDataRt610J::WriteRows(krt::listing::RowSink& out) const {
  // Only three sections, in output order: display settings, PRG indicator and communication.
  static constexpr krt::listing::RowSectionWriter kSections[] = {
      krt::listing::WriteDisplaySettings,
      krt::listing::WritePrgIndicator,
      krt::listing::WriteCommunication,
  };
  return krt::listing::WriteModelListing(Image(), ListingTitle(), kSections, out);
}

}  // namespace data
