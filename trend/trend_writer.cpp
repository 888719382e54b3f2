#include "trend/trend_writer.hpp"

namespace krt::trend {

int TrendWriter::Write(ByteView record, const std::string& path, unsigned int modelIndex, CsvEncoding encoding) {
  std::string text;
  replaced_ = false;
  if (converter_.Convert(record, text, modelIndex) < 0) return kWriteIllegalData;
  replaced_ = !EncodesExactly(text, encoding);
  // The file is replaced only when complete, so a failed write keeps any earlier export.
  FileSystem& files = files_ != nullptr ? *files_ : SystemFileSystem();
  switch (WriteFileAtomically(path, EncodeCsv(ToCrLf(text), encoding), files, options_, &problem_)) {
    case kFileOk:
      return kWriteOk;
    case kFileCannotCreate:
    case kFileExists:  // a name that is taken cannot be created
      return kWriteCannotOpen;
    default:
      return kWriteFailed;
  }
}

}  // namespace krt::trend
