#pragma once
// A short-trend CSV read and parsed for the picture and the viewer, with the
// size bound kept for pipes and devices whose size is not known beforehand.

#include <QString>
#include <optional>
#include <string>

#include "trend/trend_csv_parser.hpp"

namespace krt::app {

// LoadTrendFile results.
enum class TrendFileRead {
  kOk,
  kCannotRead,   // it cannot be opened or read
  kTooLarge,     // longer than any short-trend CSV
  kNotTrendCsv,  // not a short-trend CSV of this program
};

struct TrendFile {
  TrendFileRead result = TrendFileRead::kCannotRead;
  std::optional<trend::TrendTable> table;  // when kOk
  QString error;                           // the system's reason when kCannotRead
  trend::CsvProblem problem;               // the line not as expected when kNotTrendCsv
};

// Reads at most trend::kMaxTrendCsvBytes + 1 bytes, whatever the file is, and parses them.
TrendFile LoadTrendFile(const std::string& path);

}  // namespace krt::app
