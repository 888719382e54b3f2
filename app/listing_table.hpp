#pragma once
// A table of listing lines: section headings across the whole width, rows
// selected whole, and the copy key putting tab-separated text on the
// clipboard.

#include <QTableView>

#include "app/listing_model.hpp"

namespace krt::app {

class ListingTable : public QTableView {
  Q_OBJECT

 public:
  ListingTable(QStringList headers, QWidget* parent);

  ListingModel* Model() const { return model_; }
  void SetLines(const std::vector<ListingLine>& lines);
  // The selected rows, or every row shown when none is selected.
  QString CopyText() const;
  void CopyToClipboard() const;
  // The width that shows every column's texts whole.
  int ContentWidth() const;

 protected:
  // The copy key copies whole rows, not the current cell alone.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SpanHeadings();

  ListingModel* model_;
};

}  // namespace krt::app
