#pragma once
// The listing's rows as a table for the view and compare windows: a heading
// line for each section, one line for each row, and a filter over the texts.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "listing/compare.hpp"
#include "listing/row_sink.hpp"
#include "store/config_db.hpp"

namespace krt::app {

// One line of the table; the first cell is the group.
struct ListingLine {
  std::string section;
  QStringList cells;
  // The listing leaves the group blank on this line when the line above it
  // shows the same group.
  bool continuation = false;
};

class ListingModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ListingModel(QStringList headers, QObject* parent = nullptr);

  // A heading line goes before each section's first line.
  void SetLines(const std::vector<ListingLine>& lines);
  // Shows the lines holding `text` (any case) in a cell or in their
  // section's name, under their headings; empty shows every line.
  void SetFilter(const QString& text);

  bool IsHeading(int row) const;
  // The given rows as tab-separated lines, each with its group; with no rows,
  // the column titles and every row shown.
  QString TabSeparated(std::vector<int> rows) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Entry {
    bool heading = false;
    ListingLine line;
  };
  void Refilter();
  const Entry& Shown(int row) const { return entries_[shown_[static_cast<std::size_t>(row)]]; }

  QStringList headers_;
  std::vector<Entry> entries_;
  std::vector<std::size_t> shown_;  // indices into entries_
  QString filter_;
};

// A section's name in the window's language.
QString SectionTitle(const std::string& section);

// Data fields as one text: ", " between them, trailing empty fields left
// out, the device's Shift-JIS texts in UTF-8.
QString DataText(const std::vector<std::string>& fields);

// Group, item and data of every row.
std::vector<ListingLine> SettingLines(const listing::Rows& rows);
// Group, item, old data and new data of every difference; `noRow` stands on
// the side that lacks the row.
std::vector<ListingLine> DifferenceLines(std::span<const listing::Difference> differences, const QString& noRow);

}  // namespace krt::app
