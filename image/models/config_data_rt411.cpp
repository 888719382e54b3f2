// The configuration listing of the KRT411.

#include "image/models/model_classes.hpp"
#include "listing/listing.hpp"
#include "listing/row_sink.hpp"
#include "listing/sections.hpp"

namespace data {

// Renders the rows as CSV into `out` through a CsvSink; the result is whatever WriteRows returns.
int ConfigDataRt411::WriteListing(std::string& out) const {
  krt::listing::CsvSink sink(out);
  return WriteRows(sink);
}

int ConfigDataRt411::WriteRows(krt::listing::RowSink& out) const {
  // The listing's sections, in output order: display, keys, language and the user parameter table.
  static constexpr krt::listing::RowSectionWriter kSections[] = {
      krt::listing::WriteDisplaySettings,
      krt::listing::WriteKeySettings,
      krt::listing::WriteLanguage,
      krt::listing::WriteUserParameterTable,
  };
  return krt::listing::WriteModelListing(Image(), ListingTitle(), kSections, out);
}

}  // namespace data
