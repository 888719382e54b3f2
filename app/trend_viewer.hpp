#pragma once
// The short-trend viewer: the picture of a short-trend CSV beside the main
// window, with the values under the pointer, zoom on the time axis, channels
// switched on and off in the legend, and the picture saved or copied.

#include <QWidget>
#include <memory>
#include <optional>

#include "app/trend_plot.hpp"
#include "app/ui_services.hpp"

class QPushButton;

namespace krt::app {

class TrendPlotWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TrendPlotWidget(QWidget* parent);

  void SetPlot(const TrendPlot* plot);
  const TrendView& View() const { return view_; }
  TrendLayout Layout() const;
  // Switches a channel on or off, as a click on its legend entry does.
  void ToggleChannel(std::size_t channel);
  // Shows the stretch from..to (seconds after the first sample), within the record.
  void ZoomTo(double from, double to);
  void ResetZoom();

 signals:
  void ViewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Hover(double x);
  // Names and describes the chart for a screen reader.
  void Describe();

  const TrendPlot* plot_ = nullptr;
  TrendView view_;
  std::optional<double> drag_start_;  // seconds where a drag began
};

class TrendViewer : public QWidget {
  Q_OBJECT

 public:
  // `ui` must outlive the viewer.
  TrendViewer(UiServices& ui, QWidget* parent);

  // Shows the table read from the file `path`.
  void ShowTable(trend::TrendTable table, const std::string& path);

  TrendPlotWidget* Plot() const { return plot_widget_; }
  const TrendPlot* Trend() const { return plot_.get(); }
  QPushButton* ResetButton() const { return reset_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* CopyButton() const { return copy_; }

  void SavePicture();
  void CopyPicture();

 private:
  TrendView PictureView() const;

  UiServices& ui_;
  std::unique_ptr<TrendPlot> plot_;
  std::string path_;
  TrendPlotWidget* plot_widget_;
  QPushButton* reset_;
  QPushButton* save_;
  QPushButton* copy_;
};

}  // namespace krt::app
