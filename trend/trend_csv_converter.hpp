#pragma once
// The short-trend record as CSV text, under its model's title.

#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace data {

class TrendCsvConverter {
 public:
  virtual ~TrendCsvConverter() = default;
  // 0, or -1 when the record is refused (nothing appended).
  virtual int Convert(krt::ByteView record, std::string& text, unsigned int modelIndex) const;
};

}  // namespace data

namespace krt::trend {

// The title line of a model's CSV; empty for a model without short trend.
std::string_view TrendTitle(unsigned int modelIndex);

}  // namespace krt::trend
