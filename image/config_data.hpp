#pragma once
// The per-model configuration classes. Each object owns one 2048-byte image
// in stored order; the shared operations need no knowledge of the model.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace krt::listing {
class RowSink;
}  // namespace krt::listing

namespace data {

using krt::Bytes;

// LoadImage results.
inline constexpr int kLoadDone = 0;
inline constexpr int kLoadUnsupported = -1;  // format version not supported (after a partial load)
inline constexpr int kLoadTooShort = -2;     // shorter than its format's size; the image is unchanged
// MergeInto results.
inline constexpr int kMergeDone = 0;
inline constexpr int kMergeTooShort = -1;  // an image shorter than the merge needs; nothing written

class ConfigData {
 public:
  virtual ~ConfigData();
  ConfigData(const ConfigData&) = delete;
  ConfigData& operator=(const ConfigData&) = delete;

  // kLoadDone, kLoadUnsupported or kLoadTooShort.
  virtual int LoadImage(const Bytes& input);
  // Appends the configuration listing of the image; defined per model in listing/.
  virtual int WriteListing(std::string& out) const = 0;
  // The same listing as rows into `out`; 0, as WriteListing.
  virtual int WriteRows(krt::listing::RowSink& out) const = 0;
  virtual int CopyImage(Bytes& out) const;
  virtual int ImageSize(std::int16_t major, std::int16_t minor) const;
  virtual int FullImageSize() const;
  // Writes the source's settings into the destination in the destination's
  // format version; kMergeDone or kMergeTooShort.
  virtual int MergeInto(Bytes& destination, const Bytes& source, int sourceModelIndex) const;

  std::uint16_t ModelCode() const { return model_code_; }
  const Bytes& Image() const { return image_; }
  // The first line of the model's listing.
  std::string_view ListingTitle() const;

 protected:
  explicit ConfigData(std::uint16_t modelCode);

 private:
  std::uint16_t model_code_;
  Bytes image_;
};

}  // namespace data
