// CPU time of one configuration listing per model, from the default image,
// and of comparing two listings row by row.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "image/field_table.hpp"
#include "image/models/model_classes.hpp"
#include "image/unlisted_bytes.hpp"
#include "listing/compare.hpp"
#include "listing/row_sink.hpp"
#include "store/image_compare.hpp"

namespace {

// Times one full text listing per iteration of a default-constructed Model; `out` is declared
// inside the loop, so each iteration builds the string from empty rather than reusing its
// capacity.
template <typename Model>
void BM_WriteListing(benchmark::State& state) {
  const Model model;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    model.WriteListing(out);
    // Every iteration lists the same image, so the size kept from the last one is the size
    // reported as the listing_bytes counter.
    bytes = out.size();
    // Marking the buffer as used keeps the compiler from dropping a listing whose result is never
    // read.
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["listing_bytes"] = static_cast<double>(bytes);
}

// The default image against one with a value and a parameter name changed.
template <typename Model>
void BM_CompareListings(benchmark::State& state) {
  // oldModel keeps its default image; newModel loads a copy with the lowest bit flipped in the
  // byte one past the start of the "backlight" field and of the "user_params.name" field.
  const Model oldModel;
  Model newModel;
  krt::Bytes changed = oldModel.Image();
  changed[krt::image::FieldOffset("backlight") + 1] ^= 1;
  changed[krt::image::FieldOffset("user_params.name") + 1] ^= 1;
  // A nonzero LoadImage result marks the benchmark as failed; Google Benchmark then skips the
  // timed loop when the error is set before it.
  if (newModel.LoadImage(changed) != 0) state.SkipWithError("image refused");
  std::size_t differences = 0;
  // Each iteration lists both models into fresh row collections, compares them row by row and adds
  // the differing bytes that no row shows, so the figure covers the whole comparison and not just
  // the row diff.
  for (auto _ : state) {
    krt::listing::Rows oldRows;
    krt::listing::Rows newRows;
    krt::listing::RowCollector oldSink(oldRows);
    krt::listing::RowCollector newSink(newRows);
    oldModel.WriteRows(oldSink);
    newModel.WriteRows(newSink);
    // Only the last iteration's count survives the loop; it is the same every time because both
    // images stay fixed.
    differences = krt::listing::CompareRows(oldRows.rows, newRows.rows).size() +
                  krt::image::CountUnlistedBytesDiffering(oldModel.Image(), newModel.Image());
    benchmark::DoNotOptimize(differences);
  }
  state.counters["differences"] = static_cast<double>(differences);
}

// One registration per model class; Name replaces the template-generated label with a short model
// name.
BENCHMARK(BM_WriteListing<data::ConfigDataRt410>)->Name("WriteListing/KRT410");
BENCHMARK(BM_WriteListing<data::ConfigDataRt411>)->Name("WriteListing/KRT411");
BENCHMARK(BM_WriteListing<data::ConfigDataRt610>)->Name("WriteListing/KRT610");
BENCHMARK(BM_WriteListing<data::ConfigDataRt611>)->Name("WriteListing/KRT611");
BENCHMARK(BM_WriteListing<data::ConfigDataRt610J>)->Name("WriteListing/RT610J");
BENCHMARK(BM_WriteListing<data::ConfigDataRt610N>)->Name("WriteListing/RT610N");
BENCHMARK(BM_WriteListing<data::ConfigDataRt610L>)->Name("WriteListing/RT610L");
BENCHMARK(BM_WriteListing<data::ConfigDataRt610M>)->Name("WriteListing/RT610M");
BENCHMARK(BM_WriteListing<data::ConfigDataRt610X>)->Name("WriteListing/RT610X");
BENCHMARK(BM_WriteListing<data::ConfigDataRt611X>)->Name("WriteListing/RT611X");

BENCHMARK(BM_CompareListings<data::ConfigDataRt410>)->Name("CompareListings/KRT410");
BENCHMARK(BM_CompareListings<data::ConfigDataRt411>)->Name("CompareListings/KRT411");
BENCHMARK(BM_CompareListings<data::ConfigDataRt610>)->Name("CompareListings/KRT610");
BENCHMARK(BM_CompareListings<data::ConfigDataRt611>)->Name("CompareListings/KRT611");
BENCHMARK(BM_CompareListings<data::ConfigDataRt610J>)->Name("CompareListings/RT610J");
BENCHMARK(BM_CompareListings<data::ConfigDataRt610N>)->Name("CompareListings/RT610N");
BENCHMARK(BM_CompareListings<data::ConfigDataRt610L>)->Name("CompareListings/RT610L");
BENCHMARK(BM_CompareListings<data::ConfigDataRt610M>)->Name("CompareListings/RT610M");
BENCHMARK(BM_CompareListings<data::ConfigDataRt610X>)->Name("CompareListings/RT610X");
BENCHMARK(BM_CompareListings<data::ConfigDataRt611X>)->Name("CompareListings/RT611X");

// What a download works out before its question and again after its
// read-back: two device images compared from scratch (databases included).
void BM_CompareImages(benchmark::State& state) {
  // A single model is enough here; CompareImages takes raw images, so any loading and listing it
  // does happens inside the timed loop.
  const data::ConfigDataRt610 model;
  const krt::Bytes device = model.Image();
  krt::Bytes toSend = device;
  toSend[krt::image::FieldOffset("backlight") + 1] ^= 1;
  std::size_t differences = 0;
  for (auto _ : state) {
    // A fresh comparison object each iteration, so no result carries over between iterations.
    krt::ImageComparison comparison;
    if (krt::CompareImages(device, toSend, comparison) != 0) state.SkipWithError("image refused");
    differences = comparison.differences.size();
    benchmark::DoNotOptimize(differences);
  }
  state.counters["differences"] = static_cast<double>(differences);
}
BENCHMARK(BM_CompareImages)->Name("CompareImages/KRT610");

}  // namespace

BENCHMARK_MAIN();
