#pragma once
// "Compare…": the rows in which the loaded configuration and another one
// (a file or the device) differ, side by side, beside the main window.

#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "app/listing_table.hpp"
#include "base/bytes.hpp"
#include "listing/compare.hpp"
#include "store/config_db.hpp"
#include "store/image_compare.hpp"

class QLabel;
class QPushButton;

namespace krt::app {

struct Comparison {
  std::string loaded_model;
  std::string other_model;
  // The rows that differ, and the bytes no row shows.
  ImageComparison compared;
  // The loaded configuration's image when compared.
  Bytes loaded_image;

  bool Equal() const { return compared.Equal(); }
};

// The loaded configuration is the old side, the other the new one.
Comparison Compare(const ConfigDB& loaded, const ConfigDB& other);

// Where each side came from: a short name for the columns, the full path as a tip.
struct CompareSources {
  QString loaded;
  QString loaded_tip;
  QString other;
  QString other_tip;
};

class CompareWindow : public QWidget {
  Q_OBJECT

 public:
  CompareWindow(Comparison comparison, const CompareSources& sources, QWidget* parent);

  const Comparison& Result() const { return comparison_; }
  // Says that the loaded configuration has changed since the comparison.
  void MarkOutdated();

  ListingTable* Table() const { return table_; }
  QLabel* SourcesLine() const { return sources_line_; }
  QLabel* ModelLine() const { return model_line_; }
  QLabel* SummaryLine() const { return summary_line_; }
  QLabel* BytesLine() const { return bytes_line_; }
  QLabel* OutdatedLine() const { return outdated_line_; }
  QPushButton* CopyButton() const { return copy_; }

 private:
  Comparison comparison_;
  ListingTable* table_;
  QLabel* sources_line_;
  QLabel* model_line_;
  QLabel* summary_line_;
  QLabel* bytes_line_;
  QLabel* outdated_line_;
  QPushButton* copy_;
};

}  // namespace krt::app
