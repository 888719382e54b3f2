#include "sim/models.hpp"

#include <array>
#include <cstddef>

#include "image/image_layout.hpp"
#include "image/models/model_classes.hpp"

namespace krt::sim {
namespace {

constexpr std::array<SimModel, models::kModels.size()> PlayedModels() {
  std::array<SimModel, models::kModels.size()> played{};
  for (std::size_t i = 0; i < played.size(); ++i) {
    const models::Model& m = models::kModels[i];
    const models::FormatVersion newest = m.NewestFormat();
    played[i] = SimModel{m.name, m.type_code, m.model_index, m.short_trend, newest.major, newest.minor};
  }
  return played;
}

constexpr std::array kModels = PlayedModels();

// The row of the model table a played model comes from.
const SimModel* Played(const models::Model* row) {
  if (row == nullptr) return nullptr;
  return &kModels[static_cast<std::size_t>(row - models::kModels.data())];
}

}  // namespace

std::span<const SimModel> SimModels() {
  return kModels;
}

const SimModel* FindSimModel(std::string_view name) {
  return Played(models::ByNameIgnoringCase(name));
}

const SimModel* FindSimModelByTypeCode(int typeCode) {
  return Played(models::ByTypeCode(typeCode));
}

Bytes DefaultImage(const SimModel& model) {
  const std::unique_ptr<data::ConfigData> config = model.make();
  Bytes image;
  config->CopyImage(image);
  // A new object's image is of format 3.2; the fields a 2.x format does not
  // carry keep their defaults, which such a device ignores.
  SetBeU16(image, image::kOffFormatMajor, static_cast<std::uint16_t>(model.format_major));
  SetBeU16(image, image::kOffFormatMinor, static_cast<std::uint16_t>(model.format_minor));
  return image;
}

}  // namespace krt::sim
