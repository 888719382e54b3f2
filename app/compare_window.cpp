/*
 * Compare builds a Comparison from two configurations through CompareConfigs, adding both model
 * names and a copy of the loaded image. CompareWindow shows it in a top-level window that deletes
 * itself on close. The constructor fills every label once. It hides the model line when the models
 * match, and hides the table and disables Copy when no row differs. Afterwards only MarkOutdated
 * changes the window, by showing its hidden bold line.
 */
#include "app/compare_window.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/window_texts.hpp"
#include "store/image_compare.hpp"

namespace krt::app {

Comparison Compare(const ConfigDB& loaded, const ConfigDB& other) {
  Comparison result;
  result.compared = CompareConfigs(loaded, other);
  result.loaded_model = ModelName(result.compared.old_model);
  result.other_model = ModelName(result.compared.new_model);
  loaded.CopyImage(result.loaded_image);
  return result;
}

CompareWindow::CompareWindow(Comparison comparison, const CompareSources& sources, QWidget* parent)
    : QWidget(parent, Qt::Window),
      comparison_(std::move(comparison)),
      table_(new ListingTable({tr("Group"), tr("Item"), tr("Loaded"), sources.other}, this)),
      sources_line_(new QLabel(this)),
      model_line_(new QLabel(this)),
      summary_line_(new QLabel(this)),
      bytes_line_(new QLabel(this)),
      outdated_line_(new QLabel(this)),
      copy_(new QPushButton(tr("Copy"), this)) {
  setObjectName(QStringLiteral("compare"));
  // Closing destroys the window and the Comparison it owns, so callers must not keep its pointer
  // past close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Compare: %1 with %2").arg(sources.loaded, sources.other));
  for (QLabel* line : {sources_line_, model_line_, summary_line_, bytes_line_, outdated_line_}) {
    // Plain text keeps file or model names containing markup characters from being rendered as
    // rich text.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
  }

  const QString loadedModel = QString::fromStdString(comparison_.loaded_model);
  const QString otherModel = QString::fromStdString(comparison_.other_model);
  sources_line_->setText(
      tr("Loaded: %1 (%2)\nCompared with: %3 (%4)").arg(sources.loaded, loadedModel, sources.other, otherModel));
  QStringList tips;
  // Empty tips are skipped, so with only one path the tip is a single line, and with none there is
  // no tip.
  for (const QString& tip : {sources.loaded_tip, sources.other_tip})
    if (!tip.isEmpty()) tips << tip;
  sources_line_->setToolTip(tips.join(QChar(u'\n')));

  model_line_->setText(tr("The models differ: %1 -> %2").arg(loadedModel, otherModel));
  model_line_->setVisible(comparison_.loaded_model != comparison_.other_model);

  const std::vector<listing::Difference>& differences = comparison_.compared.differences;
  const std::size_t rows = differences.size();
  // Equal is tested before the row count: a comparison that is not Equal but has no differing rows
  // gets the second text.
  if (comparison_.Equal()) {
    summary_line_->setText(tr("The configurations are equal."));
  } else if (rows == 0) {
    summary_line_->setText(tr("No row of the listing differs."));
  } else if (rows == 1) {
    summary_line_->setText(tr("1 row differs."));
  } else {
    summary_line_->setText(tr("%1 rows differ.").arg(rows));
  }
  // The hidden-bytes line appears only when some hidden byte differs; the unlisted line is always
  // added and the unloaded line only when above 0.
  std::string bytesText;
  if (const std::size_t hidden = comparison_.compared.hidden_bytes; hidden > 0)
    bytesText = HiddenBytesText(hidden) + "\n";
  bytesText += UnlistedBytesText(comparison_.compared.other_bytes);
  // Bytes the tool never loads may differ between configurations it holds equal.
  const std::size_t unloaded = comparison_.compared.unloaded_bytes;
  if (unloaded > 0) bytesText += "\n" + UnloadedBytesText(unloaded);
  bytes_line_->setText(QString::fromStdString(bytesText));
  // For an equal comparison with no unloaded bytes the text is set but the line stays hidden.
  bytes_line_->setVisible(!comparison_.Equal() || unloaded > 0);

  table_->SetLines(DifferenceLines(differences, tr("(none)")));
  // The two sides share the width, so neither is cut short for the other.
  for (const int side : {2, 3}) table_->horizontalHeader()->setSectionResizeMode(side, QHeaderView::Stretch);
  table_->setVisible(rows > 0);
  copy_->setEnabled(rows > 0);
  copy_->setToolTip(tr("Copies the selected rows, or every row when none is selected, as tab-separated text"));
  connect(copy_, &QPushButton::clicked, table_, &ListingTable::CopyToClipboard);

  outdated_line_->setText(tr("The loaded configuration has changed since this comparison."));
  outdated_line_->setStyleSheet(QStringLiteral("font-weight: bold"));
  outdated_line_->hide();

  auto* close = new QPushButton(tr("Close"), this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sources_line_);
  layout->addWidget(outdated_line_);
  layout->addWidget(model_line_);
  layout->addWidget(summary_line_);
  layout->addWidget(table_, 1);
  layout->addWidget(bytes_line_);
  // With no rows the table is hidden, and the stretch keeps the buttons at the bottom.
  if (rows == 0) layout->addStretch(1);
  layout->addLayout(buttons);

  // Wide enough for both sides and tall enough for the rows, within the screen.
  const QFontMetrics metrics = fontMetrics();
  // Example with an 8-pixel average character: width is table content plus 32, clamped to at least
  // 640 and at most 1280 or 90% of the screen; the std::max keeps clamp's lower bound from passing
  // its upper one on a narrow screen.
  const int width = table_->ContentWidth() + 4 * metrics.averageCharWidth();
  const int tableHeight = (table_->Model()->rowCount() + 2) * table_->verticalHeader()->defaultSectionSize();
  // Ten text lines for the labels and buttons, plus the rows and two extra row heights when the
  // table shows; only an upper bound applies.
  const int height = metrics.height() * 10 + (rows > 0 ? tableHeight : 0);
  QSize most(metrics.averageCharWidth() * 160, metrics.height() * 40);
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
    most = most.boundedTo(screen->availableGeometry().size() * 9 / 10);
  resize(std::clamp(width, metrics.averageCharWidth() * 80, std::max(most.width(), metrics.averageCharWidth() * 80)),
         std::min(height, most.height()));
}

// Only the warning appears; the table and texts keep showing the old comparison.
void CompareWindow::MarkOutdated() {
  outdated_line_->show();
}

}  // namespace krt::app
