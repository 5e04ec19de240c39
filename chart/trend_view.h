// The trend chart: the last kHistoryLength readings of the selected channel, newest at x = 0.
//
// UI thread only: the chart widgets may not be touched from another thread, so the window
// hands each reading over to the UI thread before calling PushTrendSample.
#pragma once

#include <array>

class QChartView;
class QLineSeries;
class QValueAxis;

namespace tarvix {

inline constexpr int kHistoryLength = 50;

class TrendView {
 public:
  // Styles `view` (owned by the window) and shows a flat line at 0.
  void SetupTrendChart(QChartView* view);
  // Drops the oldest sample and appends `sample`, widened to double.
  void PushTrendSample(float sample);
  // Every sample back to 0.0; also when the same channel is chosen again.
  void ResetTrend();
  // Hands the 50 points to the series, which redraws.
  void UpdateTrendSeries();

  const std::array<double, kHistoryLength>& Samples() const { return trendY_; }
  QLineSeries* Series() const { return trendSeries_; }
  QValueAxis* BottomAxis() const { return bottomAxis_; }
  QValueAxis* LeftAxis() const { return leftAxis_; }

 private:
  // Slot i is drawn at x = 49 - i; slot 49 holds the newest sample.
  std::array<double, kHistoryLength> trendX_{};
  std::array<double, kHistoryLength> trendY_{};
  QChartView* trendChart_ = nullptr;
  QValueAxis* bottomAxis_ = nullptr;    // owned by the chart
  QValueAxis* leftAxis_ = nullptr;      // owned by the chart
  QLineSeries* trendSeries_ = nullptr;  // owned by the chart
};

}  // namespace tarvix
