#include "app/trend_file.hpp"

#include <QByteArray>
#include <QFile>
#include <string_view>

#include "app/local_names.hpp"

namespace krt::app {

TrendFile LoadTrendFile(const std::string& path) {
  TrendFile loaded;
  QFile file(FromLocal(path));
  if (!file.open(QIODevice::ReadOnly)) {
    loaded.error = file.errorString();
    return loaded;
  }
  // A pipe or device tells no size, so the bound is kept while reading:
  // one byte beyond the largest file accepted is enough to refuse it.
  const auto most = static_cast<qint64>(trend::kMaxTrendCsvBytes) + 1;
  if (!file.isSequential() && file.size() >= most) {
    loaded.result = TrendFileRead::kTooLarge;
    return loaded;
  }
  QByteArray bytes;
  while (bytes.size() < most) {
    const QByteArray chunk = file.read(most - bytes.size());
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError) {
    loaded.error = file.errorString();
    return loaded;
  }
  if (bytes.size() >= most) {
    loaded.result = TrendFileRead::kTooLarge;
    return loaded;
  }
  trend::TrendParse parse =
      trend::ParseTrendCsv(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  loaded.result = parse.table ? TrendFileRead::kOk : TrendFileRead::kNotTrendCsv;
  loaded.table = std::move(parse.table);
  loaded.problem = parse.problem;
  return loaded;
}

}  // namespace krt::app
