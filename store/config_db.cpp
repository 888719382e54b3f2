// The configuration database: validates every incoming image, keeps the
// model, source and LCD version of the loaded one, and merges it into a
// device's image before a download.

#include "store/config_db.hpp"

#include <algorithm>

#include "image/image_layout.hpp"
#include "image/models/model_classes.hpp"

namespace krt {
namespace {

// The header fields as DecodeHeader reads them. The code and version words are signed 16-bit, so a
// stored word with its top bit set reads as negative.
struct Header {
  std::uint32_t magic;
  std::int16_t model_code;
  std::int16_t format_major;
  std::int16_t format_minor;
  std::int16_t lcd_major;
  std::int16_t lcd_minor;
};

// Reads fixed offsets with no length check of its own; ValidateImage and WhyRefused first make
// sure the image holds kHeaderSize bytes.
Header DecodeHeader(ByteView image) {
  return {BeU32(image, image::kOffMagic),       BeI16(image, image::kOffModelCode),
          BeI16(image, image::kOffFormatMajor), BeI16(image, image::kOffFormatMinor),
          BeI16(image, image::kOffLcdMajor),    BeI16(image, image::kOffLcdMinor)};
}

}  // namespace

// Gives the table row's model_index for a known code, otherwise -1; ValidateImage and WhyRefused
// take -1 as a refusal.
int ModelIndexFromCode(int modelCode) {
  const models::Model* model = models::ByModelCode(modelCode);
  return model != nullptr ? model->model_index : -1;
}

bool IsVersionSupported(int modelIndex, int major, int minor) {
  return models::IsFormatAccepted(modelIndex, major, minor);
}

// models_[slot] is made for kModels[slot], so a pointer into kModels turns into a slot by
// subtraction, as in DataForModel.
ConfigDB::ConfigDB() {
  for (std::size_t slot = 0; slot < models_.size(); ++slot)
    models_[slot] = data::MakeConfigData(models::kModels[slot].model_index);
}

// A std::array destroys its elements last to first; resetting them here releases them first to
// last.
ConfigDB::~ConfigDB() {
  // Destroyed in the order they were made.
  for (auto& model : models_) model.reset();
}

// An index the table does not know falls back to the KRT410 row. The slot is that row's offset in
// kModels; a row at kModels[3] gives models_[3].
data::ConfigData& ConfigDB::DataForModel(int modelIndex) const {
  const models::Model* model = models::ByIndex(modelIndex);
  if (model == nullptr) model = &models::Named("KRT410");
  return *models_[static_cast<std::size_t>(model - models::kModels.data())];
}

// Checks run in a fixed order: empty, short or wrong magic give kDbBadImage, an unknown model
// gives kDbNotAccepted, then a wrong size gives kDbBadImage and an unaccepted version gives
// kDbNotAccepted. `out` is filled only on success. WhyRefused follows the same order.
int ConfigDB::ValidateImage(const Bytes& image, bool fullSize, ValidatedImage* out) const {
  if (image.empty()) return kDbBadImage;
  if (image.size() < image::kHeaderSize) return kDbBadImage;
  const Header h = DecodeHeader(image);
  if (h.magic != image::kMagic) return kDbBadImage;

  const int modelIndex = ModelIndexFromCode(h.model_code);
  if (modelIndex < 0) return kDbNotAccepted;

  const data::ConfigData& model = DataForModel(modelIndex);
  // With fullSize the model's full size is required whatever the version says;
  // MergeIntoDeviceImage asks this of the loaded image.
  const int expected = fullSize ? model.FullImageSize() : model.ImageSize(h.format_major, h.format_minor);
  if (image.size() != static_cast<std::size_t>(expected)) return kDbBadImage;

  if (!IsVersionSupported(modelIndex, h.format_major, h.format_minor)) return kDbNotAccepted;

  if (out != nullptr) {
    out->model_index = modelIndex;
    out->format_major = h.format_major;
    out->format_minor = h.format_minor;
    // Format 1.0 predates the LCD version words; such devices are LCD 1.0.
    const bool format10 = h.format_major == 1 && h.format_minor == 0;
    out->lcd_major = format10 ? 1 : h.lcd_major;
    // Integer division: a stored LCD minor of 25 gives 2.
    out->lcd_minor = format10 ? 0 : h.lcd_minor / 10;
  }
  return kDbOk;
}

namespace {

// Each pattern is filled by FillRefusal. RefusalPatterns lists them all, so a new pattern must be
// added there too.
constexpr const char* kRefusedEmpty = "the file is empty; a configuration is %1 or %2 bytes";
constexpr const char* kRefusedShort = "%1 bytes, too short for a configuration of %2 or %3 bytes";
constexpr const char* kRefusedNoMark = "no configuration mark at its start";
constexpr const char* kRefusedCsv = "no configuration mark at its start; this looks like a CSV listing";
constexpr const char* kRefusedText = "no configuration mark at its start; this looks like a text file";
constexpr const char* kRefusedModel = "unknown model code %1";
constexpr const char* kRefusedSize = "%1 bytes, but a configuration of the %2 in format %3 is %4 bytes";
constexpr const char* kRefusedLarge = "more than %1 bytes, but a configuration of the %2 in format %3 is %4 bytes";
constexpr const char* kRefusedVersion = "format version %1 is not one the %2 accepts (%3)";

std::string VersionText(int major, int minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Text in any of the encodings people keep listings in: no control bytes but
// tabs and line ends (bytes from 0x80 on are Shift-JIS or UTF-8).
bool LooksLikeText(const Bytes& bytes) {
  // For example, 0x7F and 0x00 make the bytes binary, while tab, CR and LF are allowed. An empty
  // input counts as text, but WhyRefused never passes one.
  return std::all_of(bytes.begin(), bytes.end(),
                     [](std::uint8_t b) { return b >= 0x20 ? b != 0x7F : b == '\t' || b == '\r' || b == '\n'; });
}

}  // namespace

// %1 to %9 stand for arguments 0 to 8. Only one digit is read, so "%12" becomes argument 0
// followed by '2'. A placeholder with no argument, %0 or a trailing % is copied as it stands. For
// example, "%1 of %3" with {"5", "x"} gives "5 of %3".
std::string FillRefusal(std::string_view pattern, const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    const bool placeholder = c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' && pattern[at + 1] <= '9';
    // arguments.size() marks "no replacement", so the branch below copies the character.
    const auto index = placeholder ? static_cast<std::size_t>(pattern[at + 1] - '1') : arguments.size();
    if (index < arguments.size()) {
      out += arguments[index];
      ++at;
    } else {
      out += c;
    }
  }
  return out;
}

// No pattern gives an empty string.
std::string DescribeRefusal(const ImageRefusal& refusal) {
  return refusal.pattern != nullptr ? FillRefusal(refusal.pattern, refusal.arguments) : std::string();
}

std::vector<const char*> RefusalPatterns() {
  return {kRefusedEmpty, kRefusedShort, kRefusedNoMark, kRefusedCsv,    kRefusedText,
          kRefusedModel, kRefusedSize,  kRefusedLarge,  kRefusedVersion};
}

// An image ValidateImage(image, false, ...) would accept gives an ImageRefusal with a null
// pattern. The mark is checked before the length, so a two-byte file of other bytes is reported by
// its content, not as short.
ImageRefusal ConfigDB::WhyRefused(const Bytes& image) const {
  const std::string shortSize = std::to_string(image::kShortImageSize);
  const std::string fullSize = std::to_string(image::kFullImageSize);
  if (image.empty()) return {kRefusedEmpty, {shortSize, fullSize}};
  // Most significant byte first, the order in which DecodeHeader reads the magic with BeU32.
  const std::uint8_t mark[] = {static_cast<std::uint8_t>(image::kMagic >> 24),
                               static_cast<std::uint8_t>(image::kMagic >> 16),
                               static_cast<std::uint8_t>(image::kMagic >> 8), static_cast<std::uint8_t>(image::kMagic)};
  // A shorter image is compared only on the bytes it has; three bytes that match the start of the
  // mark go on to the short check.
  const std::size_t marked = std::min(image.size(), sizeof mark);
  if (!std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(marked), mark)) {
    if (!LooksLikeText(image)) return {kRefusedNoMark, {}};
    // Only the first line is searched for a comma, to tell a CSV listing from other text.
    const auto lineEnd = std::find(image.begin(), image.end(), std::uint8_t{'\n'});
    return {std::find(image.begin(), lineEnd, std::uint8_t{','}) != lineEnd ? kRefusedCsv : kRefusedText, {}};
  }
  if (image.size() < image::kHeaderSize) return {kRefusedShort, {std::to_string(image.size()), shortSize, fullSize}};
  const Header h = DecodeHeader(image);
  const int modelIndex = ModelIndexFromCode(h.model_code);
  if (modelIndex < 0) return {kRefusedModel, {std::to_string(h.model_code)}};
  const std::string model(models::NameOf(modelIndex));
  const int expected = DataForModel(modelIndex).ImageSize(h.format_major, h.format_minor);
  if (image.size() != static_cast<std::size_t>(expected)) {
    // A file is read a byte beyond the largest image at most, so its size is known up to there.
    const bool large = image.size() > image::kFullImageSize;
    // A file cut at the read limit has no true size to report, so the full size appears as the
    // "more than" figure.
    return {large ? kRefusedLarge : kRefusedSize,
            {large ? fullSize : std::to_string(image.size()), model, VersionText(h.format_major, h.format_minor),
             std::to_string(expected)}};
  }
  if (!IsVersionSupported(modelIndex, h.format_major, h.format_minor)) {
    // The accepted versions joined as, for example, "1.0, 2.1".
    std::string accepted;
    for (const models::FormatVersion& v : models::ByIndex(modelIndex)->FormatVersions())
      accepted += (accepted.empty() ? "" : ", ") + VersionText(v.major, v.minor);
    return {kRefusedVersion, {VersionText(h.format_major, h.format_minor), model, accepted}};
  }
  return {};
}

// The state changes only after validation succeeds, so a refused image leaves the previous load in
// place. The whole image is kept in as_read_; the callers set state_ and file_name_.
int ConfigDB::Load(const Bytes& image) {
  ValidatedImage v;
  const int rc = ValidateImage(image, false, &v);
  if (rc != kDbOk) return rc;
  model_index_ = v.model_index;
  lcd_major_ = v.lcd_major;
  lcd_minor_ = v.lcd_minor;
  current_ = &DataForModel(model_index_);
  // Every version that passed validation is one LoadImage knows.
  current_->LoadImage(image);
  as_read_ = image;
  return kDbOk;
}

// The path is recorded only for an accepted image.
int ConfigDB::LoadFromFile(const Bytes& image, const std::string& path) {
  const int rc = Load(image);
  if (rc != kDbOk) return rc;
  file_name_ = path;
  state_ = FromFile;
  return kDbOk;
}

int ConfigDB::LoadFromDevice(const Bytes& image) {
  const int rc = Load(image);
  if (rc != kDbOk) return rc;
  state_ = FromDevice;
  return kDbOk;
}

// The device's image must have its format's size; the loaded image must have full size. The device
// model's data merges the loaded image into deviceImage in place, told the loaded image's model. A
// negative merge result becomes kDbNotAccepted.
int ConfigDB::MergeIntoDeviceImage(Bytes& deviceImage, const Bytes& ownImage) const {
  ValidatedImage device;
  int rc = ValidateImage(deviceImage, false, &device);
  if (rc != kDbOk) return rc;
  ValidatedImage own;
  rc = ValidateImage(ownImage, true, &own);
  if (rc != kDbOk) return rc;
  if (DataForModel(device.model_index).MergeInto(deviceImage, ownImage, own.model_index) < 0) return kDbNotAccepted;
  return kDbOk;
}

// Returns -1 when nothing is loaded; any non-negative listing result becomes 0.
int ConfigDB::WriteListing(std::string& out) const {
  if (state_ == NoData || current_ == nullptr) return -1;
  const int rc = current_->WriteListing(out);
  return rc < 0 ? rc : 0;
}

// Returns -1 when nothing is loaded; `out` is then not filled.
int ConfigDB::CopyImage(Bytes& out) const {
  if (state_ == NoData || current_ == nullptr) return -1;
  current_->CopyImage(out);
  return 0;
}

int ConfigDB::GetState() const {
  return state_;
}

std::string ConfigDB::GetFileName() const {
  return file_name_;
}

int ConfigDB::GetModelIndex() const {
  return model_index_;
}

void ConfigDB::GetLcdVersion(int& major, int& minor) const {
  major = lcd_major_;
  minor = lcd_minor_;
}

// Does not validate. An unknown model code gives -1, which DataForModel turns into the KRT410 row.
// The clamp means that a 600-byte image whose format stores 1024 bytes gives 600.
int ConfigDB::GetStoredSize(const Bytes& image) const {
  const Header h = DecodeHeader(image);
  const data::ConfigData& model = DataForModel(ModelIndexFromCode(h.model_code));
  const int size = model.ImageSize(h.format_major, h.format_minor);
  // Callers cut the image to this size; an image that was never validated
  // must not send them past its end.
  return std::min(size, static_cast<int>(std::min(image.size(), image::kFullImageSize)));
}

}  // namespace krt
