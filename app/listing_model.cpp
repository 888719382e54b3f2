/*
 * Builds the table that the view and compare windows show. SetLines turns listing lines into
 * entries, with a heading entry wherever the section changes, and Refilter stores in shown_ the
 * indices of the entries to show. rowCount, data, IsHeading and TabSeparated all go through
 * shown_, so rows are numbered among the shown entries only. SetLines and SetFilter rebuild the
 * entries inside a model reset. The free functions make ListingLines from setting rows and from
 * differences, decoding the device's Shift-JIS texts for display.
 */
#include "app/listing_model.hpp"

#include <QCoreApplication>
#include <QFont>
#include <algorithm>
#include <string_view>
#include <utility>

#include "base/shift_jis.hpp"

namespace krt::app {
namespace {

namespace names = listing::section_names;

// lupdate finds the section names here; the check keeps them the listing's own.
constexpr std::pair<std::string_view, const char*> kSectionTitles[] = {
    {names::kDisplaySettings, QT_TRANSLATE_NOOP("krtcfg", "Display settings")},
    {names::kKeySettings, QT_TRANSLATE_NOOP("krtcfg", "Key settings")},
    {names::kPrgIndicator, QT_TRANSLATE_NOOP("krtcfg", "PRG mode indicator")},
    {names::kCommunication, QT_TRANSLATE_NOOP("krtcfg", "Communication")},
    {names::kLanguage, QT_TRANSLATE_NOOP("krtcfg", "Language")},
    {names::kUserParameterTable, QT_TRANSLATE_NOOP("krtcfg", "User's parameter table")},
};
// Checked when compiling: each section name must be the same text as its translatable title,
// because SectionTitle looks the translation up by the section name itself, so renaming a section
// in listing::section_names without its title here fails the build.
consteval bool TitlesAreTheListingsNames() {
  return std::all_of(std::begin(kSectionTitles), std::end(kSectionTitles),
                     [](const auto& entry) { return entry.first == std::string_view(entry.second); });
}
static_assert(TitlesAreTheListingsNames());

QString FromSjis(const std::string& text) {
  return QString::fromStdString(ShiftJisForDisplay(text));
}

// A cell of a copied line: a tab or line break in a device text would split it.
QString CopiedCell(QString text) {
  for (const QChar breaking : {QChar(u'\t'), QChar(u'\n'), QChar(u'\r')}) text.replace(breaking, QChar(u' '));
  return text;
}

}  // namespace

ListingModel::ListingModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

// A heading is added whenever a line's section text differs from the previous line's, so a section
// that comes back gets a second heading; for sections A, A, B, A the entries are heading A, line,
// line, heading B, line, heading A, line.
void ListingModel::SetLines(const std::vector<ListingLine>& lines) {
  beginResetModel();
  entries_.clear();
  const std::string* section = nullptr;
  for (const ListingLine& line : lines) {
    if (section == nullptr || *section != line.section) {
      entries_.push_back({true, {line.section, {}, false}});
      section = &line.section;
    }
    entries_.push_back({false, line});
  }
  // Refilter runs before endResetModel, so the view never sees new entries with an old shown_.
  Refilter();
  endResetModel();
}

void ListingModel::SetFilter(const QString& text) {
  const QString trimmed = text.trimmed();
  // A filter that trims to the current one sends no reset, so the view keeps its rows and
  // selection.
  if (trimmed == filter_) return;
  beginResetModel();
  filter_ = trimmed;
  Refilter();
  endResetModel();
}

// One pass over entries_. A heading records whether its whole section matches: the filter is
// empty, or it is in the translated title or in the raw section name. A line is shown when its
// section matches or any cell contains the filter. The heading is pushed only just before the
// first shown line under it, so a section with no shown line loses its heading too.
void ListingModel::Refilter() {
  shown_.clear();
  const auto holds = [this](const QString& text) { return text.contains(filter_, Qt::CaseInsensitive); };
  std::size_t heading = 0;
  bool headingShown = false;
  bool wholeSection = false;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const Entry& entry = entries_[k];
    if (entry.heading) {
      heading = k;
      headingShown = false;
      wholeSection = filter_.isEmpty() || holds(SectionTitle(entry.line.section)) ||
                     holds(QString::fromStdString(entry.line.section));
      continue;
    }
    if (!wholeSection && std::none_of(entry.line.cells.begin(), entry.line.cells.end(), holds)) continue;
    if (!headingShown) {
      shown_.push_back(heading);
      headingShown = true;
    }
    shown_.push_back(k);
  }
}

bool ListingModel::IsHeading(int row) const {
  return row >= 0 && row < rowCount() && Shown(row).heading;
}

// Given rows are sorted and deduplicated, so the text follows table order whatever order the
// selection was made in; out-of-range rows are skipped. A heading gives only its title, and every
// line ends with a line feed, the last one included.
QString ListingModel::TabSeparated(std::vector<int> rows) const {
  QStringList out;
  if (rows.empty()) {
    out << headers_.join(QChar(u'\t'));
    for (int row = 0; row < rowCount(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    const Entry& entry = Shown(row);
    if (entry.heading) {
      out << CopiedCell(SectionTitle(entry.line.section));
      continue;
    }
    QStringList cells;
    for (const QString& cell : entry.line.cells) cells << CopiedCell(cell);
    out << cells.join(QChar(u'\t'));
  }
  return out.join(QChar(u'\n')) + QChar(u'\n');
}

int ListingModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ListingModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const Entry& entry = Shown(index.row());
  if (entry.heading) {
    if (role == Qt::DisplayRole && index.column() == 0) return SectionTitle(entry.line.section);
    // A heading is bold in every column, but has display text in column 0 only.
    if (role == Qt::FontRole) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const auto column = static_cast<qsizetype>(index.column());
  if (column >= entry.line.cells.size()) return {};
  // Only the display text is blanked; tool tips and TabSeparated still carry the group, and a
  // continuation under a heading or another group shows it.
  if (column == 0 && role == Qt::DisplayRole && entry.line.continuation && index.row() > 0) {
    // Written once for its rows, unless the filter hides the line that names it.
    const Entry& above = Shown(index.row() - 1);
    if (!above.heading && !above.line.cells.isEmpty() && above.line.cells[0] == entry.line.cells[0]) return QString();
  }
  return entry.line.cells[column];
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size()) return {};
  return headers_[section];
}

// The section name is the source text, so it must match kSectionTitles; an untranslated name comes
// back as it is.
QString SectionTitle(const std::string& section) {
  return QCoreApplication::translate("krtcfg", section.c_str());
}

QString DataText(const std::vector<std::string>& fields) {
  return QString::fromStdString(listing::JoinedFields(fields));
}

std::vector<ListingLine> SettingLines(const listing::Rows& rows) {
  std::vector<ListingLine> lines;
  lines.reserve(rows.rows.size());
  for (const listing::Row& row : rows.rows)
    lines.push_back({row.section, {FromSjis(row.group), FromSjis(row.item), DataText(row.fields)}, row.continuation});
  return lines;
}

// A difference is a continuation when the difference before it in the list has the same section
// and group; groups X, X, Y give false, true, false.
std::vector<ListingLine> DifferenceLines(std::span<const listing::Difference> differences, const QString& noRow) {
  std::vector<ListingLine> lines;
  const listing::Difference* previous = nullptr;
  for (const listing::Difference& d : differences) {
    const bool sameGroup = previous != nullptr && previous->section == d.section && previous->group == d.group;
    lines.push_back({d.section,
                     {FromSjis(d.group), FromSjis(d.item), d.oldFields ? DataText(*d.oldFields) : noRow,
                      d.newFields ? DataText(*d.newFields) : noRow},
                     sameGroup});
    previous = &d;
  }
  return lines;
}

}  // namespace krt::app
