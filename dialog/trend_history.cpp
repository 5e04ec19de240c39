#include "dialog/trend_history.h"

#include <algorithm>

namespace tarvix::dialog {

void TrendHistory::SetupTrendChart() {
  chart_.SetupChart(ChartStyle{});
  for (int i = 0; i < kHistoryLength; ++i) {
    trendX_[static_cast<std::size_t>(i)] = kHistoryLength - 1 - i;
    trendY_[static_cast<std::size_t>(i)] = 0.0;
  }
  UpdateTrendSeries();
}

void TrendHistory::PushTrendSample(float sample) {
  std::shift_left(trendY_.begin(), trendY_.end(), 1);
  trendY_.back() = static_cast<double>(sample);
  UpdateTrendSeries();
}

void TrendHistory::ResetTrend() {
  trendY_.fill(0.0);
  UpdateTrendSeries();
}

void TrendHistory::UpdateTrendSeries() {
  TrendPoints points{};
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {trendX_[i], trendY_[i]};
  chart_.ShowPoints(points);
}

}  // namespace tarvix::dialog
