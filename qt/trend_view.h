// The trend chart in Qt Charts: the axes, the line that the trend history
// (dialog/trend_history.h) hands its points to, the limit lines and the title. UI thread only:
// the chart widgets may not be touched from another thread.
#pragma once

#include <vector>

#include "dialog/dialog_controls.h"

class QChartView;
class QLineSeries;
class QValueAxis;

namespace tarvix::qt {

class TrendView final {
 public:
  // `view` is owned by the window and outlives this object.
  explicit TrendView(QChartView* view) : trendChart_(view) {}

  // Styles the view: the two axes with their ranges, the line, the limit lines and the title.
  // Again whenever the style changes; the points stay.
  void SetupChart(const dialog::ChartStyle& style);
  // One change of the series, one redraw.
  void ShowPoints(const dialog::TrendPoints& points);

  QLineSeries* Series() const { return trendSeries_; }
  QValueAxis* BottomAxis() const { return bottomAxis_; }
  QValueAxis* LeftAxis() const { return leftAxis_; }
  // The limit lines of the style, in its order; hidden ones are left over from an earlier one.
  const std::vector<QLineSeries*>& LimitLines() const { return limitSeries_; }

 private:
  void CreateAxesAndLine();

  QChartView* trendChart_;
  QValueAxis* bottomAxis_ = nullptr;       // owned by the chart
  QValueAxis* leftAxis_ = nullptr;         // owned by the chart
  QLineSeries* trendSeries_ = nullptr;     // owned by the chart
  std::vector<QLineSeries*> limitSeries_;  // owned by the chart; made when first wanted
};

}  // namespace tarvix::qt
