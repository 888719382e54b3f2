#pragma once
// The short trend as a picture: every used channel over time on one 0–100 %
// axis, the legend and the title. One routine paints the viewer's widget,
// the PNG and the SVG.

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "trend/trend_csv_parser.hpp"

class QFontMetrics;
class QPainter;

namespace krt::app {

inline constexpr std::size_t kTrendChannels = trend::layout::kChannels;

// What is shown of a table: the channels switched on, the stretch of time
// (seconds after the first sample; an empty stretch shows all of it), the
// sample under the pointer and a stretch being chosen with the mouse.
struct TrendView {
  std::array<bool, kTrendChannels> shown{true, true, true, true, true, true, true, true};
  double from = 0;
  double to = 0;
  std::optional<std::size_t> hover;
  std::optional<std::pair<double, double>> selecting;
};

// Where the parts of a picture lie. The plot's top pixel row is 100 % and
// its bottom row 0 %.
struct TrendLayout {
  QRect plot;
  std::array<QRect, kTrendChannels> legend_entries;  // empty for unused channels
  double from = 0;
  double to = 1;
  int font_pixels = 12;
  double XOf(double seconds) const;
  double SecondsAt(double x) const;
  double YOfPercent(double percent) const;
};

class TrendPlot {
  Q_DECLARE_TR_FUNCTIONS(TrendPlot)

 public:
  explicit TrendPlot(trend::TrendTable table);

  const trend::TrendTable& Table() const { return table_; }
  // The sample's place on the time axis, in seconds after the first sample.
  double SecondsOf(std::size_t sample) const { return seconds_[sample]; }
  // From the first to the last sample; never zero.
  double Span() const { return span_; }
  // False when the time stamps run backwards: the axis then counts samples.
  bool ByTime() const { return by_time_; }
  // The sample nearest to a place on the time axis; none for an empty table.
  std::optional<std::size_t> NearestSample(double seconds) const;
  // The stretch a view shows: its own, or the whole span.
  std::pair<double, double> Stretch(const TrendView& view) const;

  TrendLayout Layout(QSize size, const TrendView& view) const;
  void Paint(QPainter& painter, QSize size, const TrendView& view) const;
  // Where the time axis's labelled ticks fall in a picture of this size, in
  // the axis's own units (seconds after the first sample, or sample indices).
  std::vector<double> AxisTicks(QSize size, const TrendView& view) const;

  // "2012/03/07 14:38:26" and each shown channel's value in its unit.
  QString TimeText(std::size_t sample) const;
  QStringList HoverLines(std::size_t sample, const TrendView& view) const;
  QString LegendText(std::size_t channel) const;
  QString TitleText() const;
  QString InfoText() const;
  // For a screen reader, which finds nothing in a drawing: the chart's name,
  // and a description of the interval and period, then one line per channel
  // (name, data type, tag, range and unit), those switched off said so.
  QString AccessibleName() const;
  QString AccessibleDescription(const TrendView& view) const;
  static QColor ChannelColour(std::size_t channel);
  // The channel's value as a percentage of its range.
  double Percent(std::size_t channel, double value) const;

 private:
  std::vector<double> Ticks(const TrendLayout& layout, const QFontMetrics& metrics) const;

  trend::TrendTable table_;
  std::vector<double> seconds_;
  double span_ = 1;
  bool by_time_ = true;
};

enum class PictureFormat { kPng, kSvg };
// By the file name's extension (.png or .svg, any case); none for others.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);
// A null image when one of `size` does not fit in memory.
QImage RenderTrendImage(const TrendPlot& plot, QSize size, const TrendView& view);
// The file's bytes; empty when the picture cannot be drawn (too large for the memory).
QByteArray TrendPictureBytes(const TrendPlot& plot, QSize size, const TrendView& view, PictureFormat format);

}  // namespace krt::app

namespace krt::app {

// The size of a picture unless asked otherwise.
inline constexpr int kPictureWidth = 1600;
inline constexpr int kPictureHeight = 900;

// WriteTrendPicture results.
enum class PictureWrite {
  kOk,
  kCannotCreate,  // the file cannot be created
  kWriteFailed,   // writing failed; any earlier file is kept
  kNotDrawn,      // the picture could not be drawn (too large for the memory); no file touched
};
// Writes the picture in the format its name says (PNG unless .svg), as the
// tool writes every file: links, pipes and devices handled alike.
// `problem` receives the file and the system's reason on a failure.
PictureWrite WriteTrendPicture(const TrendPlot& plot, QSize size, const TrendView& view, const std::string& path,
                               FileProblem* problem);

}  // namespace krt::app
