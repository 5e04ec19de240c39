// The trend chart in Qt Charts: the fixed axes and the black line that the trend history
// (dialog/trend_history.h) hands its points to. UI thread only: the chart widgets may not be
// touched from another thread.
#pragma once

#include "dialog/dialog_controls.h"

class QChartView;
class QLineSeries;
class QValueAxis;

namespace tarvix::qt {

class TrendView final {
 public:
  // `view` is owned by the window and outlives this object.
  explicit TrendView(QChartView* view) : trendChart_(view) {}

  // Styles the view: the two axes with their fixed ranges and the line.
  void SetupChart(const dialog::ChartStyle& style);
  // One change of the series, one redraw.
  void ShowPoints(const dialog::TrendPoints& points);

  QLineSeries* Series() const { return trendSeries_; }
  QValueAxis* BottomAxis() const { return bottomAxis_; }
  QValueAxis* LeftAxis() const { return leftAxis_; }

 private:
  QChartView* trendChart_;
  QValueAxis* bottomAxis_ = nullptr;    // owned by the chart
  QValueAxis* leftAxis_ = nullptr;      // owned by the chart
  QLineSeries* trendSeries_ = nullptr;  // owned by the chart
};

}  // namespace tarvix::qt
