#pragma once
// Reading a short-trend CSV's bytes for the picture and the viewer, with the
// size bound kept for pipes and devices whose size is not known beforehand.

#include <QByteArray>
#include <QString>
#include <string>

namespace krt::app {

// ReadTrendFile results.
enum class TrendFileRead {
  kOk,
  kCannotRead,  // it cannot be opened or read
  kTooLarge,    // longer than any short-trend CSV
};

struct TrendFileBytes {
  TrendFileRead result = TrendFileRead::kCannotRead;
  QByteArray bytes;  // the whole file when kOk
  QString error;     // the system's reason when kCannotRead
};

// Reads at most trend::kMaxTrendCsvBytes + 1 bytes, whatever the file is.
TrendFileBytes ReadTrendFile(const std::string& path);

}  // namespace krt::app
