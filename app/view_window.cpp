/*
 * Shows a configuration listing in its own top-level window. ShowConfiguration fills the header
 * line and the table, while the filter box and the Copy button act on the table's model through
 * signal connections. The last rows and source are remembered, so a repeat call with the same data
 * leaves the table alone, and the window is sized only on its first fill.
 */
#include "app/view_window.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/window_texts.hpp"
#include "base/shift_jis.hpp"

namespace krt::app {

// Qt::Window makes this a separate top-level window that the parent still owns.
ViewWindow::ViewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      table_(new ListingTable({tr("Group"), tr("Item"), tr("Data")}, this)),
      filter_(new QLineEdit(this)),
      copy_(new QPushButton(tr("Copy"), this)),
      source_line_(new QLabel(this)) {
  setObjectName(QStringLiteral("viewSettings"));
  setWindowTitle(tr("View settings"));
  // Plain text, so a title or file name containing markup characters is shown as it is.
  source_line_->setTextFormat(Qt::PlainText);

  filter_->setClearButtonEnabled(true);
  filter_->setPlaceholderText(tr("Text in any column"));
  auto* filterLabel = new QLabel(tr("&Filter:"), this);
  filterLabel->setBuddy(filter_);
  // Filtering lives in the model, so later SetLines calls keep whatever the box holds.
  connect(filter_, &QLineEdit::textChanged, table_->Model(), &ListingModel::SetFilter);

  copy_->setToolTip(tr("Copies the selected rows, or every row shown when none is selected, as tab-separated text"));
  connect(copy_, &QPushButton::clicked, table_, &ListingTable::CopyToClipboard);
  auto* close = new QPushButton(tr("Close"), this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(filter_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(source_line_);
  layout->addLayout(filterRow);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);

  setTabOrder(filter_, table_);
  setTabOrder(table_, copy_);
  setTabOrder(copy_, close);
}

void ViewWindow::ShowConfiguration(const listing::Rows& rows, const QString& source, const QString& sourceTip) {
  setWindowTitle(tr("View settings: %1").arg(source));
  // The title, header line and tooltip are refreshed even when the early return below skips the
  // table, so a changed tooltip alone never reloads rows.
  source_line_->setText(tr("%1: %2, %3")
                            .arg(source, QString::fromStdString(ShiftJisForDisplay(rows.title)),
                                 QString::fromStdString(LcdVersionLabel(rows.lcdMajor, rows.lcdMinor))));
  source_line_->setToolTip(sourceTip);
  // The same configuration again keeps the selection and the scroll position.
  if (rows.rows == rows_.rows && rows.title == rows_.title && rows.lcdMajor == rows_.lcdMajor &&
      rows.lcdMinor == rows_.lcdMinor && source == source_)
    return;
  rows_ = rows;
  source_ = source;
  table_->SetLines(SettingLines(rows_));
  if (!sized_) {
    // Wide enough for the longest rows, within the screen; the user's size is kept after.
    const QFontMetrics metrics = fontMetrics();
    QSize most(metrics.averageCharWidth() * 160, metrics.height() * 40);
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
      most = most.boundedTo(screen->availableGeometry().size() * 9 / 10);
    const int least = metrics.averageCharWidth() * 80;
    // std::max keeps the upper bound at least the lower one, which std::clamp requires. With
    // 7-pixel characters, 16-pixel lines and a 1920x1080 screen, most is 1120x640 and least is
    // 560, so content 900 wide gives clamp(928, 560, 1120) = 928 by 640.
    resize(std::clamp(table_->ContentWidth() + 4 * metrics.averageCharWidth(), least, std::max(most.width(), least)),
           most.height());
    sized_ = true;
  }
}

}  // namespace krt::app
