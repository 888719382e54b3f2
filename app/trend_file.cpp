#include "app/local_names.hpp"
#include "app/trend_file.hpp"

#include <QFile>

#include "trend/trend_csv_parser.hpp"

namespace krt::app {

TrendFileBytes ReadTrendFile(const std::string& path) {
  TrendFileBytes read;
  QFile file(FromLocal(path));
  if (!file.open(QIODevice::ReadOnly)) {
    read.error = file.errorString();
    return read;
  }
  // A pipe or device tells no size, so the bound is kept while reading:
  // one byte beyond the largest file accepted is enough to refuse it.
  const auto most = static_cast<qint64>(trend::kMaxTrendCsvBytes) + 1;
  if (!file.isSequential() && file.size() >= most) {
    read.result = TrendFileRead::kTooLarge;
    return read;
  }
  while (read.bytes.size() < most) {
    const QByteArray chunk = file.read(most - read.bytes.size());
    if (chunk.isEmpty()) break;
    read.bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError) {
    read.error = file.errorString();
    read.bytes.clear();
    return read;
  }
  read.result = read.bytes.size() < most ? TrendFileRead::kOk : TrendFileRead::kTooLarge;
  if (read.result == TrendFileRead::kTooLarge) read.bytes.clear();
  return read;
}

}  // namespace krt::app
