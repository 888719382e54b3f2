// The configuration listing of the RT610N.

#include "image/models/model_classes.hpp"
#include "listing/listing.hpp"
#include "listing/sections.hpp"

namespace data {

int ConfigDataRt610N::WriteListing(std::string& out) const {
  // Unlike the other models, these writers take the string directly instead of going through a
  // RowSink, and only display and communication are listed.
  static constexpr krt::listing::SectionWriter kSections[] = {
      krt::listing::WriteDisplaySettings,
      krt::listing::WriteCommunication,
  };
  return krt::listing::WriteModelListing(Image(), ListingTitle(), kSections, out);
}

}  // namespace data
