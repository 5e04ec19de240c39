#include "dialog/trend_history.h"

#include <algorithm>

namespace tarvix::dialog {

void TrendHistory::SetupTrendChart() {
  controls_.SetupChart(chart_, ChartStyle{});
  for (int i = 0; i < kHistoryLength; ++i) {
    trendX_[static_cast<std::size_t>(i)] = kHistoryLength - 1 - i;
  }
  ResetTrend();
}

void TrendHistory::PushTrendSample(float sample) {
  std::shift_left(trendY_.begin(), trendY_.end(), 1);
  trendY_.back() = static_cast<double>(sample);
  filled_ = std::min(filled_ + 1, kHistoryLength);
  UpdateTrendSeries();
}

void TrendHistory::ResetTrend() {
  // Slots no reading filled are not drawn: a line at 0 there would be a reading nobody took.
  trendY_.fill(0.0);
  filled_ = 0;
  UpdateTrendSeries();
}

void TrendHistory::UpdateTrendSeries() {
  TrendPoints points;
  points.reserve(static_cast<std::size_t>(filled_));
  for (auto i = static_cast<std::size_t>(kHistoryLength - filled_); i < trendY_.size(); ++i) {
    points.push_back({trendX_[i], trendY_[i]});
  }
  controls_.ShowPoints(chart_, points);
}

}  // namespace tarvix::dialog
