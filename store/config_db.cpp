// The configuration database: validates every incoming image, keeps the
// model, source and LCD version of the loaded one, and merges it into a
// device's image before a download.

#include "store/config_db.hpp"

#include <algorithm>

#include "image/image_layout.hpp"
#include "image/models/model_classes.hpp"

namespace krt {
namespace {

struct Header {
  std::uint32_t magic;
  std::int16_t model_code;
  std::int16_t format_major;
  std::int16_t format_minor;
  std::int16_t lcd_major;
  std::int16_t lcd_minor;
};

Header DecodeHeader(ByteView image) {
  return {BeU32(image, image::kOffMagic),       BeI16(image, image::kOffModelCode),
          BeI16(image, image::kOffFormatMajor), BeI16(image, image::kOffFormatMinor),
          BeI16(image, image::kOffLcdMajor),    BeI16(image, image::kOffLcdMinor)};
}

}  // namespace

int ModelIndexFromCode(int modelCode) {
  const models::Model* model = models::ByModelCode(modelCode);
  return model != nullptr ? model->model_index : -1;
}

bool IsVersionSupported(int modelIndex, int major, int minor) {
  return models::IsFormatAccepted(modelIndex, major, minor);
}

ConfigDB::ConfigDB() {
  for (std::size_t slot = 0; slot < models_.size(); ++slot)
    models_[slot] = data::MakeConfigData(models::kModels[slot].model_index);
}

ConfigDB::~ConfigDB() {
  // Destroyed in the order they were made.
  for (auto& model : models_) model.reset();
}

data::ConfigData& ConfigDB::DataForModel(int modelIndex) const {
  const models::Model* model = models::ByIndex(modelIndex);
  if (model == nullptr) model = &models::Named("KRT410");
  return *models_[static_cast<std::size_t>(model - models::kModels.data())];
}

int ConfigDB::ValidateImage(const Bytes& image, bool fullSize, ValidatedImage* out) const {
  if (image.empty()) return kDbBadImage;
  if (image.size() < image::kHeaderSize) return kDbBadImage;
  const Header h = DecodeHeader(image);
  if (h.magic != image::kMagic) return kDbBadImage;

  const int modelIndex = ModelIndexFromCode(h.model_code);
  if (modelIndex < 0) return kDbNotAccepted;

  const data::ConfigData& model = DataForModel(modelIndex);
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
    out->lcd_minor = format10 ? 0 : h.lcd_minor / 10;
  }
  return kDbOk;
}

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

int ConfigDB::WriteListing(std::string& out) const {
  if (state_ == NoData || current_ == nullptr) return -1;
  const int rc = current_->WriteListing(out);
  return rc < 0 ? rc : 0;
}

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

int ConfigDB::GetStoredSize(const Bytes& image) const {
  const Header h = DecodeHeader(image);
  const data::ConfigData& model = DataForModel(ModelIndexFromCode(h.model_code));
  const int size = model.ImageSize(h.format_major, h.format_minor);
  // Callers cut the image to this size; an image that was never validated
  // must not send them past its end.
  return std::min(size, static_cast<int>(std::min(image.size(), image::kFullImageSize)));
}

}  // namespace krt
