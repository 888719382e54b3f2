/*
 * Draws a short-trend table as a chart with a legend, a mouse-chosen stretch and a hover box, and
 * saves it as a PNG or SVG picture. The time axis is either the seconds since the first sample or,
 * when any stamp runs backwards, the sample's index. Each channel is scaled to its own lower and
 * upper values on a common 0–100 % axis. TrendPlot works out each sample's axis position once,
 * when it is built. Layout derives the plot rectangle, legend cells and shown stretch from the
 * picture size alone, so Paint, AxisTicks, XOf and SecondsAt agree for the same size and view.
 */
#include "app/trend_plot.hpp"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <new>

namespace krt::app {
namespace {

using trend::CsvChannel;
using trend::CsvTime;

// Eight colours told apart on white and in print.
constexpr QRgb kColours[kTrendChannels] = {0xd62728, 0x1f77b4, 0x2ca02c, 0xff7f0e,
                                           0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};

// Axis lines and labels, grid lines, and the swatch and text of a switched-off legend entry.
const QColor kAxis(0x40, 0x40, 0x40);
const QColor kGrid(0xdd, 0xdd, 0xdd);
const QColor kOff(0xa0, 0xa0, 0xa0);

// Passes the length along, so the whole std::string is converted, embedded NUL bytes included.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Zero-padded fields: month 3 and day 5 come out as "03" and "05"; ClockText does the same, so 9,
// 5 and 0 give "09:05:00".
QString DateText(const CsvTime& t) {
  return QStringLiteral("%1/%2/%3")
      .arg(t.year, 4, 10, QLatin1Char('0'))
      .arg(t.month, 2, 10, QLatin1Char('0'))
      .arg(t.day, 2, 10, QLatin1Char('0'));
}
QString ClockText(const CsvTime& t) {
  return QStringLiteral("%1:%2:%3")
      .arg(t.hour, 2, 10, QLatin1Char('0'))
      .arg(t.minute, 2, 10, QLatin1Char('0'))
      .arg(t.second, 2, 10, QLatin1Char('0'));
}

// For example, a 1800×1000 picture gives min(20, 20) = 20 px, while 600×400 gives min(6, 8) = 6,
// raised to the floor of 10 px.
QFont PlotFont(QSize size) {
  QFont font;
  // Text grows with the picture, so a report's large image stays readable.
  font.setPixelSize(std::clamp(std::min(size.width() / 90, size.height() / 50), 10, 28));
  return font;
}

// A tick step of the time axis that leaves room for a label every `minPixels`.
// Beyond the listed steps (stamps years apart, or a stamp of 0/0/0) the step
// is the span over the labels that fit, rounded up to whole days or years.
double TickStep(double span, double pixels, double minPixels, bool byTime) {
  static constexpr double kTimeSteps[] = {1,   2,    5,    10,   15,    30,    60,    120,   300,    600,
                                          900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
  static constexpr double kCountSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
  constexpr double kDay = 86400;
  constexpr double kYear = 365 * kDay;
  // How many labels fit, at least one. For example, span 3600 s over 800 px with labels 100 px
  // apart: most = 8, 300 s would give 12 ticks and 600 s gives 6, so 600 is chosen.
  const double most = std::max(1.0, pixels / minPixels);
  const double least = span / most;
  if (byTime) {
    for (const double step : kTimeSteps)
      if (span / step <= most) return step;
    // For example, a 100-day span with most = 8: a week still gives over 14 ticks, least is 12.5
    // days, and the step becomes 13 days.
    if (least <= kYear) return std::ceil(least / kDay) * kDay;
    return std::ceil(least / kYear) * kYear;
  }
  for (const double step : kCountSteps)
    if (span / step <= most) return step;
  // 1, 2 or 5 times a power of ten, as the listed ones.
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (const double times : {1.0, 2.0, 5.0, 10.0})
    if (times * power >= least) return times * power;
  return 10 * power;
}

// On an image or a widget, Qt strokes separate antialiased segments several
// times faster than one long path; square caps close the corners between
// them. A vector picture keeps the one path.
void DrawPolyline(QPainter& painter, const QPolygonF& points) {
  // A painter without a device counts as type 0, which matches none of the three raster types, so
  // it takes the one-path branch.
  const int device = painter.device() != nullptr ? painter.device()->devType() : 0;
  if (device != QInternal::Image && device != QInternal::Widget && device != QInternal::Pixmap) {
    painter.drawPolyline(points);
    return;
  }
  // n points give n − 1 segments. Fewer than two points draw nothing; Paint draws a lone sample as
  // a dot instead.
  QVector<QLineF> segments;
  segments.reserve(points.size());
  for (qsizetype i = 1; i < points.size(); ++i) segments.append(QLineF(points[i - 1], points[i]));
  painter.drawLines(segments);
}

}  // namespace

// Linear in the shown stretch: with from 0, to 100, plot left 50 and width 400, 25 s lands at x =
// 150. SecondsAt is its inverse. Both need to > from, which Stretch gives whenever span_ is at
// least 1.
double TrendLayout::XOf(double seconds) const {
  return plot.left() + (seconds - from) / (to - from) * plot.width();
}
double TrendLayout::SecondsAt(double x) const {
  return from + (x - plot.left()) / plot.width() * (to - from);
}
// 0 % is the plot's bottom and 100 % its top. With top 40 and bottom 440, 25 % lands at y = 340.
// Values outside 0–100 land outside the plot, where Paint's clip cuts them off.
double TrendLayout::YOfPercent(double percent) const {
  const double top = plot.top();
  const double bottom = plot.bottom();
  return bottom - percent / 100.0 * (bottom - top);
}

// seconds_ gets one entry per sample and is non-decreasing in both modes, which NearestSample's
// binary search relies on.
TrendPlot::TrendPlot(trend::TrendTable table) : table_(std::move(table)) {
  const std::vector<trend::CsvSample>& samples = table_.samples;
  seconds_.resize(samples.size());
  if (samples.empty()) return;
  const std::int64_t first = trend::SecondsOf(samples.front().time);
  // A single stamp earlier than the one before it turns the whole table to the sample-index axis.
  for (std::size_t k = 1; k < samples.size() && by_time_; ++k)
    by_time_ = trend::SecondsOf(samples[k].time) >= trend::SecondsOf(samples[k - 1].time);
  for (std::size_t k = 0; k < samples.size(); ++k)
    seconds_[k] = by_time_ ? static_cast<double>(trend::SecondsOf(samples[k].time) - first) : static_cast<double>(k);
  // At least one second or one sample wide, so a single sample or identical stamps still give a
  // non-zero stretch.
  span_ = std::max(1.0, seconds_.back());
}

// Ties go to the earlier sample. With seconds_ {0, 10, 20}, a query of 15 finds 20 at k = 2, and
// since 15 − 10 ≤ 20 − 15 it returns 1. A query past the end returns the last sample.
std::optional<std::size_t> TrendPlot::NearestSample(double seconds) const {
  if (seconds_.empty()) return std::nullopt;
  const auto it = std::lower_bound(seconds_.begin(), seconds_.end(), seconds);
  if (it == seconds_.end()) return seconds_.size() - 1;
  const auto k = static_cast<std::size_t>(it - seconds_.begin());
  if (k > 0 && seconds - seconds_[k - 1] <= *it - seconds) return k - 1;
  return k;
}

std::pair<double, double> TrendPlot::Stretch(const TrendView& view) const {
  // A zero or reversed view stretch stands for the whole record.
  if (view.to > view.from) return {view.from, view.to};
  return {0.0, span_};
}

// For example, range 0…200 and value 50 give 25 %. Values outside the range give less than 0 or
// more than 100.
double TrendPlot::Percent(std::size_t channel, double value) const {
  const CsvChannel& ch = table_.channels[channel];
  const double lower = ch.LowerValue();
  const double upper = ch.UpperValue();
  // A channel without a range lies on the 0 % line.
  if (upper == lower) return 0;
  return (value - lower) / (upper - lower) * 100.0;
}

QString TrendPlot::TimeText(std::size_t sample) const {
  const CsvTime& t = table_.samples[sample].time;
  return DateText(t) + QLatin1Char(' ') + ClockText(t);
}

// The time first, then one line per used and shown channel in channel order; Paint matches its
// colour swatches to this order.
QStringList TrendPlot::HoverLines(std::size_t sample, const TrendView& view) const {
  QStringList lines{TimeText(sample)};
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    const CsvChannel& ch = table_.channels[c];
    if (!ch.Used() || !view.shown[c]) continue;
    QString line = FromUtf8(ch.name) + QStringLiteral("  ") + FromUtf8(ch.data_type) + QStringLiteral(": ") +
                   QString::number(table_.samples[sample].values[c], 'f', ch.decimals);
    if (!ch.unit.empty()) line += QLatin1Char(' ') + FromUtf8(ch.unit);
    lines << line;
  }
  return lines;
}

// Name, data type, the tag if any, then the range with the channel's own decimals and the unit if
// any.
QString TrendPlot::LegendText(std::size_t channel) const {
  const CsvChannel& ch = table_.channels[channel];
  QString text = FromUtf8(ch.name) + QStringLiteral("  ") + FromUtf8(ch.data_type);
  if (!ch.tag.empty()) text += QStringLiteral("  ") + FromUtf8(ch.tag);
  text += QStringLiteral("  ") + QString::number(ch.LowerValue(), 'f', ch.decimals) + QStringLiteral(" … ") +
          QString::number(ch.UpperValue(), 'f', ch.decimals);
  if (!ch.unit.empty()) text += QLatin1Char(' ') + FromUtf8(ch.unit);
  return text;
}

QString TrendPlot::TitleText() const {
  return table_.title.empty() ? tr("Short trend data") : FromUtf8(table_.title);
}

QString TrendPlot::InfoText() const {
  return tr("Storing interval %1, %2 %3 – %4 %5, samples: %6")
      .arg(FromUtf8(table_.interval_text), DateText(table_.from), ClockText(table_.from), DateText(table_.to),
           ClockText(table_.to), QString::number(table_.samples.size()));
}

QString TrendPlot::AccessibleName() const {
  return tr("Short-trend chart: %1").arg(TitleText());
}

// Every used channel is listed, the switched-off ones marked as such, so the description covers
// the whole record whatever is shown.
QString TrendPlot::AccessibleDescription(const TrendView& view) const {
  QStringList lines{InfoText()};
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    if (!table_.channels[c].Used()) continue;
    lines << (view.shown[c] ? LegendText(c) : tr("%1 (switched off)").arg(LegendText(c)));
  }
  return lines.join(QLatin1Char('\n'));
}

// The modulo keeps any index inside the eight colours.
QColor TrendPlot::ChannelColour(std::size_t channel) {
  return QColor(kColours[channel % kTrendChannels]);
}

// Every length is a multiple of the font's line height, which grows with the picture through
// PlotFont.
TrendLayout TrendPlot::Layout(QSize size, const TrendView& view) const {
  TrendLayout layout;
  const QFont font = PlotFont(size);
  const QFontMetrics metrics(font);
  layout.font_pixels = font.pixelSize();
  const int line = metrics.height();
  const int margin = line;

  // The legend's entries in columns under the plot, as many as fit.
  int widest = 0;
  int used = 0;
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    if (!table_.channels[c].Used()) continue;
    ++used;
    widest = std::max(widest, line * 2 + metrics.horizontalAdvance(LegendText(c)));
  }
  const int entryWidth = widest + line;
  // One to four columns. For example, width 1000, margin 20 and entries 300 wide give 960 / 300 =
  // 3 columns, so five used channels take two rows.
  const int columns = std::clamp((size.width() - 2 * margin) / std::max(1, entryWidth), 1, 4);
  const int rows = (used + columns - 1) / columns;
  // The legend is placed from the bottom edge upwards, and the plot takes what remains above it.
  const int legendTop = size.height() - margin - rows * line;

  const int titleHeight = 2 * line + line / 2;
  // Room on the left for the widest percent label, and on the right for half a clock label hanging
  // over the last tick.
  const int left = margin + metrics.horizontalAdvance(QStringLiteral("100 %")) + line / 2;
  const int top = margin + titleHeight;
  const int bottom = legendTop - 2 * line - line / 2;  // room for the time labels and a date line
  const int right = size.width() - margin - metrics.horizontalAdvance(QStringLiteral("00:00:00")) / 2;
  // The plot keeps more than 10 px each way even in a tiny picture, so the axis mappings never
  // divide by zero.
  layout.plot = QRect(QPoint(left, top), QPoint(std::max(left + 10, right), std::max(top + 10, bottom)));

  int k = 0;
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    if (!table_.channels[c].Used()) continue;
    const int column = k % columns;
    const int row = k / columns;
    // Only used channels get an entry; the rest stay empty, and Paint skips empty entries.
    layout.legend_entries[c] = QRect(margin + column * entryWidth, legendTop + row * line, widest, line);
    ++k;
  }
  const auto [from, to] = Stretch(view);
  layout.from = from;
  layout.to = to;
  return layout;
}

std::vector<double> TrendPlot::Ticks(const TrendLayout& layout, const QFontMetrics& metrics) const {
  std::vector<double> ticks;
  if (table_.samples.empty()) return ticks;
  const double span = layout.to - layout.from;
  // Labels are kept about 1.8 widths of "00:00:00" apart.
  const double step =
      TickStep(span, layout.plot.width(), metrics.horizontalAdvance(QStringLiteral("00:00:00")) * 1.8, by_time_);
  const std::int64_t base = trend::SecondsOf(table_.samples.front().time);
  // Ticks fall on round clock times (10:00:00, not 09:41:40).
  const double offset = by_time_ ? static_cast<double>(base % static_cast<std::int64_t>(step)) : 0.0;
  const auto firstTick = static_cast<std::int64_t>(std::ceil((layout.from + offset) / step));
  for (std::int64_t n = firstTick;; ++n) {
    const double tick = static_cast<double>(n) * step - offset;
    // The small tolerance keeps a tick that falls exactly on the stretch's end despite rounding.
    if (tick > layout.to + 1e-9) break;
    ticks.push_back(tick);
  }
  return ticks;
}

// Uses the same layout and font as Paint, so these are the ticks Paint draws for that size and
// view.
std::vector<double> TrendPlot::AxisTicks(QSize size, const TrendView& view) const {
  return Ticks(Layout(size, view), QFontMetrics(PlotFont(size)));
}

// Drawn back to front: background, titles, grid and axes, channel lines, legend, selection band,
// then the hover box on top. The outer save and restore leave the caller's painter state as it
// was.
void TrendPlot::Paint(QPainter& painter, QSize size, const TrendView& view) const {
  const TrendLayout layout = Layout(size, view);
  const QRect& plot = layout.plot;
  QFont font = PlotFont(size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const int line = metrics.height();

  // Title and what the record holds.
  QFont bold = font;
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::black);
  painter.drawText(QRect(0, line, size.width(), line), Qt::AlignHCenter | Qt::AlignVCenter, TitleText());
  painter.setFont(font);
  painter.drawText(QRect(0, 2 * line, size.width(), line), Qt::AlignHCenter | Qt::AlignVCenter, InfoText());

  // The percent axis: a grid line every 25 %.
  for (int percent = 0; percent <= 100; percent += 25) {
    const double y = layout.YOfPercent(percent);
    painter.setPen(QPen(percent == 0 || percent == 100 ? kAxis : kGrid, 1));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(kAxis);
    painter.drawText(QRectF(0, y - line / 2.0, plot.left() - line / 4.0, line), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 %").arg(percent));
  }
  painter.setPen(QPen(kAxis, 1));
  painter.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.left(), plot.bottom()));
  painter.drawLine(QPointF(plot.right(), plot.top()), QPointF(plot.right(), plot.bottom()));

  // The time axis, in the device's own time; a date under the first tick and
  // wherever the day changes.
  const std::int64_t base = table_.samples.empty() ? 0 : trend::SecondsOf(table_.samples.front().time);
  // Only the day of the month is compared, so the date is drawn under the first tick and wherever
  // that number changes.
  std::optional<unsigned> lastDay;
  for (const double tick : Ticks(layout, metrics)) {
    const double x = layout.XOf(tick);
    painter.setPen(QPen(kGrid, 1));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setPen(QPen(kAxis, 1));
    painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + line / 4.0));
    const QRectF label(x - 5.0 * line, plot.bottom() + line / 4.0, 10.0 * line, line);
    if (by_time_) {
      const CsvTime t = trend::TimeOfSeconds(base + static_cast<std::int64_t>(std::llround(tick)));
      painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, ClockText(t));
      if (lastDay != t.day) painter.drawText(label.translated(0, line), Qt::AlignHCenter | Qt::AlignTop, DateText(t));
      lastDay = t.day;
    } else {
      // The index axis is labelled from 1, not 0.
      painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QString::number(std::llround(tick) + 1));
    }
  }
  if (table_.samples.empty()) {
    painter.drawText(plot, Qt::AlignCenter, tr("The short-trend memory holds no samples."));
  } else if (!by_time_) {
    painter.drawText(QRectF(plot.left(), plot.bottom() + line * 1.25, plot.width(), line), Qt::AlignHCenter,
                     tr("Sample (the time stamps run backwards)"));
  }

  // The channels, each on its own range, inside the plot only.
  painter.save();
  // The clip reaches one pixel beyond the plot on three sides, so 2 px lines along the edges are
  // not cut in half.
  painter.setClipRect(plot.adjusted(0, -1, 1, 1));
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    if (!table_.channels[c].Used() || !view.shown[c]) continue;
    QPolygonF points;
    for (std::size_t k = 0; k < table_.samples.size(); ++k) {
      const double s = seconds_[k];
      // One sample beyond each end keeps the line running to the plot's edge.
      if (s < layout.from && k + 1 < seconds_.size() && seconds_[k + 1] < layout.from) continue;
      points << QPointF(layout.XOf(s), layout.YOfPercent(Percent(c, table_.samples[k].values[c])));
      // The first sample past the stretch is added before stopping, so the line runs to the right
      // edge.
      if (s > layout.to) break;
    }
    painter.setPen(QPen(ChannelColour(c), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A polyline of one point draws nothing, so a lone sample is shown as a dot.
    if (points.size() == 1) {
      painter.setBrush(ChannelColour(c));
      painter.drawEllipse(points.front(), 3, 3);
      painter.setBrush(Qt::NoBrush);
    } else {
      DrawPolyline(painter, points);
    }
  }
  painter.restore();

  // The legend; a channel switched off is grey.
  for (std::size_t c = 0; c < kTrendChannels; ++c) {
    const QRect& entry = layout.legend_entries[c];
    if (entry.isEmpty()) continue;
    const bool on = view.shown[c];
    const QRectF swatch(entry.left(), entry.top() + line * 0.25, line * 1.5, line * 0.5);
    painter.setPen(QPen(on ? ChannelColour(c) : kOff, 1));
    painter.setBrush(on ? QBrush(ChannelColour(c)) : QBrush(Qt::NoBrush));
    painter.drawRect(swatch);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(on ? Qt::black : kOff);
    painter.drawText(QRect(entry.left() + line * 2, entry.top(), entry.width() - line * 2, line),
                     Qt::AlignLeft | Qt::AlignVCenter, LegendText(c));
  }

  // A stretch being chosen with the mouse.
  if (view.selecting) {
    const double a = layout.XOf(view.selecting->first);
    const double b = layout.XOf(view.selecting->second);
    // Translucent blue over the chosen stretch, from either end, across the plot's full height.
    painter.fillRect(QRectF(std::min(a, b), plot.top(), std::abs(b - a), plot.height()), QColor(0, 0, 255, 40));
  }

  // The sample under the pointer: a line through it and its values beside.
  if (view.hover && *view.hover < table_.samples.size()) {
    const double x = layout.XOf(seconds_[*view.hover]);
    painter.setPen(QPen(kAxis, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    const QStringList lines = HoverLines(*view.hover, view);
    int width = 0;
    for (const QString& l : lines) width = std::max(width, metrics.horizontalAdvance(l));
    // Each channel's line has its colour beside it, in the order HoverLines gives.
    std::vector<std::size_t> channels;
    for (std::size_t c = 0; c < kTrendChannels; ++c)
      if (table_.channels[c].Used() && view.shown[c]) channels.push_back(c);
    const double swatch = line;
    QRectF box(x + line / 2.0, plot.top() + line / 2.0, width + line + swatch,
               static_cast<double>(lines.size()) * line + line / 2.0);
    // When the box would pass the plot's right edge, it moves to the left of the hover line.
    if (box.right() > plot.right()) box.moveRight(x - line / 2.0);
    painter.setPen(kAxis);
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRect(box);
    painter.setBrush(Qt::NoBrush);
    for (qsizetype row = 0; row < lines.size(); ++row) {
      const double top = box.top() + line / 4.0 + static_cast<double>(row) * line;
      // Row 0 is the time; row r ≥ 1 belongs to channels[r − 1].
      if (row > 0 && static_cast<std::size_t>(row - 1) < channels.size()) {
        painter.fillRect(QRectF(box.left() + line / 2.0, top + line * 0.3, swatch * 0.7, line * 0.4),
                         ChannelColour(channels[static_cast<std::size_t>(row - 1)]));
      }
      painter.setPen(Qt::black);
      painter.drawText(QRectF(box.left() + line / 2.0 + swatch, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                       lines[row]);
    }
  }
  painter.restore();
}

// Matches the suffix in any case; any other suffix gives nullopt, which WriteTrendPicture treats
// as PNG.
std::optional<PictureFormat> PictureFormatOf(const std::string& path) {
  const QString name = QString::fromStdString(path).toLower();
  if (name.endsWith(QStringLiteral(".png"))) return PictureFormat::kPng;
  if (name.endsWith(QStringLiteral(".svg"))) return PictureFormat::kSvg;
  return std::nullopt;
}

QImage RenderTrendImage(const TrendPlot& plot, QSize size, const TrendView& view) {
  QImage image(size, QImage::Format_RGB32);
  // A null image is returned when the pixels cannot be allocated; callers check isNull.
  if (image.isNull()) return image;  // too large for the memory at hand
  image.fill(Qt::white);
  QPainter painter(&image);
  plot.Paint(painter, size, view);
  return image;
}

namespace {

// Renders into an in-memory buffer and returns empty bytes on any failure to draw or encode.
QByteArray PictureBytes(const TrendPlot& plot, QSize size, const TrendView& view, PictureFormat format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (format == PictureFormat::kPng) {
    const QImage image = RenderTrendImage(plot, size, view);
    if (image.isNull() || !image.save(&buffer, "PNG")) return {};
    return bytes;
  }
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(size);
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setTitle(plot.TitleText());
  svg.setDescription(plot.InfoText());
  QPainter painter;
  if (!painter.begin(&svg)) return {};
  plot.Paint(painter, size, view);
  if (!painter.end()) return {};
  return bytes;
}

}  // namespace

QByteArray TrendPictureBytes(const TrendPlot& plot, QSize size, const TrendView& view, PictureFormat format) {
  // The pixels may fit and their drawing or encoding still not.
  try {
    // An allocation failure during drawing or encoding also ends in empty bytes, like any other
    // failure.
    return PictureBytes(plot, size, view, format);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

PictureWrite WriteTrendPicture(const TrendPlot& plot, QSize size, const TrendView& view, const std::string& path,
                               FileProblem* problem) {
  const QByteArray bytes = TrendPictureBytes(plot, size, view, PictureFormatOf(path).value_or(PictureFormat::kPng));
  // Nothing drawn replaces nothing: an earlier picture stays as it was.
  if (bytes.isEmpty()) return PictureWrite::kNotDrawn;
  // The caller may pass no problem record; the details then go to this local one and are dropped.
  FileProblem local;
  // The kFileOk and kFileWriteFailed results map to their own values; any other result counts as a
  // file that could not be created.
  switch (WriteFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                              SystemFileSystem(), FileWriteOptions{}, problem != nullptr ? problem : &local)) {
    case kFileOk:
      return PictureWrite::kOk;
    case kFileWriteFailed:
      return PictureWrite::kWriteFailed;
    default:
      return PictureWrite::kCannotCreate;
  }
}

}  // namespace krt::app
