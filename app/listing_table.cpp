/*
 * A table view that owns a ListingModel as its child. After every model reset it spans each
 * heading across all columns. The copy key and CopyText both take the model's tab-separated text
 * of the selected rows.
 */
#include "app/listing_table.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <algorithm>

namespace krt::app {

ListingTable::ListingTable(QStringList headers, QWidget* parent)
    : QTableView(parent), model_(new ListingModel(std::move(headers), this)) {
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(false);
  setAlternatingRowColors(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Spans belong to the view's rows, which the filter renumbers.
  connect(model_, &QAbstractItemModel::modelReset, this, &ListingTable::SpanHeadings);
}

// Columns are sized after the model's reset, so the widths fit the new lines.
void ListingTable::SetLines(const std::vector<ListingLine>& lines) {
  model_->SetLines(lines);
  resizeColumnsToContents();
}

// Spans are cleared first, because after a reset the row a span was set on may hold an ordinary
// line.
void ListingTable::SpanHeadings() {
  clearSpans();
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->IsHeading(row)) setSpan(row, 0, 1, model_->columnCount());
  }
}

void ListingTable::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopyToClipboard();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

// Both frame edges and the vertical scroll bar, then each column at the wider of its cells' and
// its header's size hint.
int ListingTable::ContentWidth() const {
  int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < model_->columnCount(); ++column)
    width += std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
  return width;
}

// With no selection the list is empty, which TabSeparated takes as every shown row under the
// column titles.
QString ListingTable::CopyText() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  return model_->TabSeparated(std::move(rows));
}

void ListingTable::CopyToClipboard() const {
  QGuiApplication::clipboard()->setText(CopyText());
}

}  // namespace krt::app
