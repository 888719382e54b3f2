/*
 * Paints a borrowed TrendPlot under a TrendView that the widget owns, and turns mouse moves,
 * clicks, drags and the wheel into hover marks, a zoomed stretch and channels switched on or off.
 * Each change calls update(), and those that change the view also emit ViewChanged. That signal
 * re-describes the chart for a screen reader and enables the reset button. TrendViewer owns the
 * TrendPlot and hands the widget a raw pointer to it. Saving and copying render the current view
 * with the pointer's marks removed.
 */
#include "app/trend_viewer.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/language.hpp"
#include "app/local_names.hpp"
#include "app/window_texts.hpp"

namespace krt::app {
namespace {

// A click and a drag are told apart by this many pixels.
constexpr double kDragPixels = 4;
// Each wheel notch shows this share of the stretch.
constexpr double kWheelZoom = 0.8;
// One wheel notch reports an angle delta of 120, so one notch up gives a factor of 0.8^1 = 0.8 and
// one notch down gives 0.8^-1 = 1.25.
constexpr int kWheelNotch = 120;

// Indexes of the entries in SavePicture's filter string, where PNG comes first and SVG second.
constexpr int kTypePng = 0;
constexpr int kTypeSvg = 1;

}  // namespace

// Mouse tracking lets moves without a pressed button update the hover. The widget is marked opaque
// because paintEvent fills the whole rectangle itself when there is no plot. The connection keeps
// the screen-reader text in step with every ViewChanged.
TrendPlotWidget::TrendPlotWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setMinimumSize(480, 300);
  setAttribute(Qt::WA_OpaquePaintEvent);
  Describe();
  connect(this, &TrendPlotWidget::ViewChanged, this, &TrendPlotWidget::Describe);
}

void TrendPlotWidget::Describe() {
  if (plot_ == nullptr) {
    setAccessibleName(tr("Short-trend chart"));
    setAccessibleDescription({});
    return;
  }
  setAccessibleName(plot_->AccessibleName());
  setAccessibleDescription(plot_->AccessibleDescription(view_));
}

// The plot is only borrowed. The view and any drag are reset so that a stretch, hidden channels or
// a half-made drag from the previous table do not carry over to the new one.
void TrendPlotWidget::SetPlot(const TrendPlot* plot) {
  plot_ = plot;
  view_ = TrendView{};
  drag_start_.reset();
  update();
  emit ViewChanged();
}

TrendLayout TrendPlotWidget::Layout() const {
  if (plot_ == nullptr) return {};
  return plot_->Layout(size(), view_);
}

void TrendPlotWidget::ToggleChannel(std::size_t channel) {
  // Out-of-range channels are ignored.
  if (channel >= kTrendChannels) return;
  view_.shown[channel] = !view_.shown[channel];
  update();
  emit ViewChanged();
}

// Example: span 100 with from -10 and to 30 gives width 40 and from 0, so the stretch is 0..40. If
// the span is under 2 s, the smallest width is the span itself, which means the whole record.
void TrendPlotWidget::ZoomTo(double from, double to) {
  if (plot_ == nullptr) return;
  const double span = plot_->Span();
  // Never closer than two seconds, nor beyond the record.
  const double width = std::clamp(to - from, std::min(2.0, span), span);
  from = std::clamp(from, 0.0, span - width);
  view_.from = from;
  view_.to = from + width;
  // A stretch covering the whole record is stored as 0..0, the empty stretch that shows
  // everything, so the reset button turns off.
  if (view_.from <= 0 && view_.to >= span) view_.from = view_.to = 0;
  update();
  emit ViewChanged();
}

void TrendPlotWidget::ResetZoom() {
  view_.from = view_.to = 0;
  update();
  emit ViewChanged();
}

void TrendPlotWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (plot_ == nullptr) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  plot_->Paint(painter, size(), view_);
}

// Callers check plot_ first. QRect::right() is the last pixel column, so right()+1 is the edge of
// the plot. The widget repaints only when the nearest sample changes, not on every move.
void TrendPlotWidget::Hover(double x) {
  const TrendLayout layout = Layout();
  std::optional<std::size_t> hover;
  if (x >= layout.plot.left() && x <= layout.plot.right() + 1) hover = plot_->NearestSample(layout.SecondsAt(x));
  if (hover != view_.hover) {
    view_.hover = hover;
    update();
  }
}

void TrendPlotWidget::mouseMoveEvent(QMouseEvent* event) {
  if (plot_ == nullptr) return;
  const QPointF at = event->position();
  // While dragging, the selection holds the start and the current place unsorted, and the hover
  // stays as it was.
  if (drag_start_) {
    view_.selecting = std::make_pair(*drag_start_, Layout().SecondsAt(at.x()));
    update();
    return;
  }
  const TrendLayout layout = Layout();
  if (at.y() >= layout.plot.top() && at.y() <= layout.plot.bottom() + 1) {
    Hover(at.x());
  } else if (view_.hover) {
    view_.hover.reset();
    update();
  }
}

void TrendPlotWidget::mousePressEvent(QMouseEvent* event) {
  if (plot_ == nullptr || event->button() != Qt::LeftButton) return;
  const TrendLayout layout = Layout();
  const QPoint at = event->position().toPoint();
  // The legend is tested before the plot. Unused channels have empty rectangles, which contain no
  // point.
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    if (layout.legend_entries[c].contains(at)) {
      ToggleChannel(c);
      return;
    }
  }
  if (layout.plot.contains(at)) drag_start_ = layout.SecondsAt(at.x());
}

void TrendPlotWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_start_ || event->button() != Qt::LeftButton) return;
  const TrendLayout layout = Layout();
  const double start = *drag_start_;
  const double end = layout.SecondsAt(event->position().x());
  drag_start_.reset();
  view_.selecting.reset();
  // The threshold is measured in pixels through XOf, so it holds at any zoom. A move of 3 px is a
  // click, which only clears the selection drawn.
  if (std::abs(layout.XOf(end) - layout.XOf(start)) >= kDragPixels) {
    ZoomTo(std::min(start, end), std::max(start, end));
  } else {
    update();
  }
}

void TrendPlotWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Without a plot, Layout() gives an empty plot rectangle, which contains no point.
  if (event->button() == Qt::LeftButton && Layout().plot.contains(event->position().toPoint())) ResetZoom();
}

void TrendPlotWidget::wheelEvent(QWheelEvent* event) {
  if (plot_ == nullptr) return;
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  const TrendLayout layout = Layout();
  // The moment under the pointer stays where it is.
  const double at = std::clamp(layout.SecondsAt(event->position().x()), layout.from, layout.to);
  const double factor = std::pow(kWheelZoom, static_cast<double>(delta) / kWheelNotch);
  ZoomTo(at - (at - layout.from) * factor, at + (layout.to - at) * factor);
  // The sample under the pointer changes after a zoom, so the hover is recomputed.
  Hover(event->position().x());
  event->accept();
}

void TrendPlotWidget::leaveEvent(QEvent*) {
  if (view_.hover) {
    view_.hover.reset();
    update();
  }
}

// Object names let the controls be found by name. The reset button is enabled only while a stretch
// is set, because the whole view is stored as 0..0.
TrendViewer::TrendViewer(UiServices& ui, QWidget* parent) : QWidget(parent, Qt::Window), ui_(ui) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("trendViewer"));
  plot_widget_ = new TrendPlotWidget(this);
  reset_ = new QPushButton(tr("Reset zoom"), this);
  save_ = new QPushButton(tr("Save picture…"), this);
  copy_ = new QPushButton(tr("Copy picture"), this);
  reset_->setObjectName(QStringLiteral("resetZoom"));
  save_->setObjectName(QStringLiteral("savePicture"));
  copy_->setObjectName(QStringLiteral("copyPicture"));
  reset_->setToolTip(tr("Zoom with the wheel or by dragging across the time axis; double-click resets."));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(reset_);
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot_widget_, 1);
  layout->addLayout(buttons);

  // The usual keys of a picture: Ctrl+C copies, Ctrl+S saves, Escape resets the zoom.
  connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this, &TrendViewer::CopyPicture);
  connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &TrendViewer::SavePicture);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, plot_widget_,
          &TrendPlotWidget::ResetZoom);
  connect(reset_, &QPushButton::clicked, plot_widget_, &TrendPlotWidget::ResetZoom);
  connect(save_, &QPushButton::clicked, this, &TrendViewer::SavePicture);
  connect(copy_, &QPushButton::clicked, this, &TrendViewer::CopyPicture);
  connect(plot_widget_, &TrendPlotWidget::ViewChanged, this, [this] {
    const TrendView& view = plot_widget_->View();
    reset_->setEnabled(view.to > view.from);
  });
  resize(1000, 620);
}

void TrendViewer::ShowTable(trend::TrendTable table, const std::string& path) {
  path_ = path;
  auto plot = std::make_unique<TrendPlot>(std::move(table));
  // The widget switches to the new plot before the old one is freed by the assignment below, so it
  // never points at a freed plot.
  plot_widget_->SetPlot(plot.get());
  plot_ = std::move(plot);
  setWindowTitle(tr("Short trend – %1").arg(FromLocal(FileNamePart(path))));
}

TrendView TrendViewer::PictureView() const {
  // The picture shows what is zoomed and switched on, not the pointer's marks.
  TrendView view = plot_widget_->View();
  view.hover.reset();
  view.selecting.reset();
  return view;
}

// The dialog repeats until the name does not exist or replacing it is agreed. The type chosen is
// kept for the next round. Example: "run.txt" with the SVG entry becomes "run.svg", while
// "run.PNG" is kept as typed. Saved pictures have the fixed size, not the widget's size.
void TrendViewer::SavePicture() {
  if (!plot_) return;
  std::string name = WithExtension(FileNamePart(path_), ".png");
  const std::string filter = tr("PNG picture").toStdString() + "|*.png|" + tr("SVG picture").toStdString() + "|*.svg||";
  int type = kTypePng;
  std::optional<std::string> path;
  while (true) {
    const std::optional<UiServices::TypedPath> chosen = ui_.SaveFileOfType(filter, type, name);
    if (!chosen) return;
    type = chosen->type;
    const std::optional<PictureFormat> named = PictureFormatOf(chosen->path);
    // A name ending in .png or .svg says the format; otherwise the type chosen does.
    name = named ? chosen->path : WithExtension(chosen->path, type == kTypeSvg ? ".svg" : ".png");
    if (!ui_.FileExists(name) ||
        ui_.AskYesNo({TranslatedTextUtf8(TextId::kOverwrite), name, {}}, QuestionKind::kDefaultNo)) {
      path = name;
      break;
    }
  }
  const TrendView view = PictureView();
  FileProblem problem;
  const PictureWrite result = WriteTrendPicture(*plot_, QSize(kPictureWidth, kPictureHeight), view, *path, &problem);
  if (result == PictureWrite::kOk) return;
  // A picture that could not be drawn leaves FileProblem unfilled, so it gets its own detail text.
  const TextId reason = result == PictureWrite::kCannotCreate ? TextId::kFailedToOpenFile : TextId::kFailedToWriteFile;
  const std::string detail = result == PictureWrite::kNotDrawn
                                 ? *path + ": " + tr("the picture could not be drawn: not enough memory").toStdString()
                                 : DescribeFileProblem(problem);
  ui_.ShowError({TranslatedFailureMessage(TextId::kFailedToWrite, TranslatedTextUtf8(reason)), detail, {}});
}

void TrendViewer::CopyPicture() {
  if (!plot_) return;
  const TrendView view = PictureView();
  // The copy uses the widget's current size.
  QGuiApplication::clipboard()->setImage(RenderTrendImage(*plot_, plot_widget_->size(), view));
}

}  // namespace krt::app
