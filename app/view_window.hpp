#pragma once
// "View settings": the loaded configuration as a table beside the main
// window, with a filter and copy to the clipboard.

#include <QWidget>

#include "app/listing_table.hpp"
#include "listing/row_sink.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace krt::app {

class ViewWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ViewWindow(QWidget* parent);

  // Shows `rows`, loaded from `source`; the filter stays as it is.
  void ShowConfiguration(const listing::Rows& rows, const QString& source, const QString& sourceTip);

  ListingTable* Table() const { return table_; }
  QLineEdit* FilterBox() const { return filter_; }
  QPushButton* CopyButton() const { return copy_; }
  QLabel* SourceLine() const { return source_line_; }

 private:
  ListingTable* table_;
  QLineEdit* filter_;
  QPushButton* copy_;
  QLabel* source_line_;
  listing::Rows rows_;
  QString source_;
  bool sized_ = false;
};

}  // namespace krt::app
