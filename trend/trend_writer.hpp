#pragma once
// The export of the short-trend record as a CSV file.

#include <string>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "base/csv_encoding.hpp"
#include "trend/trend_csv_converter.hpp"

namespace krt::trend {

// TrendWriter::Write results.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteCannotOpen = -1;   // the file cannot be created
inline constexpr int kWriteFailed = -2;       // writing failed; any previous file is kept
inline constexpr int kWriteIllegalData = -3;  // the record was refused; no file touched

class TrendWriter {
 public:
  TrendWriter() = default;
  // Writes through `files` (tests make its calls fail); it must outlive the writer.
  explicit TrendWriter(FileSystem& files) : files_(&files) {}
  virtual ~TrendWriter() = default;
  // 0, -1 cannot create, -2 writing failed, -3 record refused.
  int Write(ByteView record, const std::string& path, unsigned int modelIndex,
            CsvEncoding encoding = CsvEncoding::kShiftJis);

  // False: an existing file is never replaced (the write fails with -1 and
  // LastFileProblem() says why). True by default.
  void SetReplace(bool replace) { options_.replace = replace; }
  // Why the last file write failed: the path and the system's reason.
  const FileProblem& LastFileProblem() const { return problem_; }
  // Whether the last file written shows U+FFFD for device bytes that are not Shift-JIS.
  bool LastTextReplaced() const { return replaced_; }

 private:
  data::TrendCsvConverter converter_;
  FileSystem* files_ = nullptr;  // the real system calls when null
  FileWriteOptions options_;
  FileProblem problem_;
  bool replaced_ = false;
};

}  // namespace krt::trend
