#pragma once
// The upload of the short-trend record and the file name it proposes.

#include <string>

#include "base/bytes.hpp"
#include "link/rt_com.hpp"
#include "trend/trend_record.hpp"

namespace krt::trend {

// TrendReader::Read results.
inline constexpr int kReadOk = 0;
inline constexpr int kReadPortFailed = -1;   // port not opened, or any other upload failure
inline constexpr int kReadCommFailed = -2;   // the exchange with the device failed
inline constexpr int kReadUnsupported = -3;  // the device has no short-trend memory
inline constexpr int kReadIllegalData = -4;  // wrong size, or a ring position outside the record

// Appends "%04d%02d%02d_%02d%02d%02d" of the oldest valid time stamp;
// nothing for a record of the wrong size or with a refused ring position.
void TrendFileName(ByteView record, std::string* baseName);

class TrendReader {
 public:
  explicit TrendReader(link::RTCom& com) : com_(com) {}
  virtual ~TrendReader() = default;
  // 0, -1 port or other failure, -2 communication, -3 no short trend, -4 illegal data.
  int Read(Bytes& record, int& modelIndex, std::string& baseName);

 private:
  link::RTCom& com_;
};

}  // namespace krt::trend
