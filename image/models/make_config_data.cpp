/*
 * Creates the model object for a model index. A fixed table pairs the index of each model row,
 * found by its name in krt::models, with a factory for that model's class. An index the table
 * lacks yields nullptr.
 */
#include <iterator>
#include <memory>

#include "base/model_table.hpp"
#include "image/models/model_classes.hpp"

namespace data {
namespace {

// Each instantiation is a plain function, so its address fits into the constexpr table below.
template <class T>
std::unique_ptr<ConfigData> Make() {
  return std::make_unique<T>();
}

}  // namespace

std::unique_ptr<ConfigData> MakeConfigData(int modelIndex) {
  // The one place that pairs a model's row with its class.
  using krt::models::Named;
  struct Maker {
    int model_index;
    std::unique_ptr<ConfigData> (*make)();
  };
  static constexpr Maker kMakers[] = {
      {Named("KRT410").model_index, &Make<ConfigDataRt410>},  {Named("KRT411").model_index, &Make<ConfigDataRt411>},
      {Named("KRT610").model_index, &Make<ConfigDataRt610>},  {Named("KRT611").model_index, &Make<ConfigDataRt611>},
      {Named("RT610J").model_index, &Make<ConfigDataRt610J>}, {Named("RT610N").model_index, &Make<ConfigDataRt610N>},
      {Named("RT610L").model_index, &Make<ConfigDataRt610L>}, {Named("RT610M").model_index, &Make<ConfigDataRt610M>},
      {Named("RT610X").model_index, &Make<ConfigDataRt610X>}, {Named("RT611X").model_index, &Make<ConfigDataRt611X>},
  };
  // Compilation fails when the table and kModels differ in length; this compares counts only, not
  // which names are used.
  static_assert(std::size(kMakers) == krt::models::kModels.size(), "every model row needs its class");
  for (const Maker& m : kMakers) {
    // Linear scan; the first matching entry builds the object.
    if (m.model_index == modelIndex) return m.make();
  }
  return nullptr;
}

}  // namespace data
