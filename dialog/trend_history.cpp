/*
 * Keeps a sliding window of readings and hands the chart its filled part. Pushing, resetting and a
 * changed subject all end in UpdateTrendSeries, which restyles only when the computed style
 * differs from the last one applied. SetupTrendChart has to come first, since it fills the x
 * values that the samples are paired with.
 */
#include "dialog/trend_history.h"

#include <algorithm>
#include <span>

namespace tarvix::dialog {

void TrendHistory::SetupTrendChart(const TrendSubject& subject) {
  subject_ = subject;
  style_ = TrendStyle(subject_, {});
  // Applied without a comparison: the default subject's style equals the initial style_, so
  // UpdateTrendSeries alone would skip it.
  controls_.SetupChart(chart_, style_);
  for (int i = 0; i < kHistoryLength; ++i) {
    trendX_[static_cast<std::size_t>(i)] = kHistoryLength - 1 - i;
  }
  ResetTrend();
}

void TrendHistory::ShowSubject(const TrendSubject& subject) {
  if (subject == subject_) return;
  subject_ = subject;
  UpdateTrendSeries();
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
  // With 50 slots and three samples pushed, first is 47 and slots 47 to 49 are drawn; after a
  // reset the span is empty.
  const auto first = static_cast<std::size_t>(kHistoryLength - filled_);
  const std::span<const double> samples(trendY_.data() + first, trendY_.size() - first);
  ChartStyle style = TrendStyle(subject_, samples);
  if (style != style_) {
    controls_.SetupChart(chart_, style);
    style_ = std::move(style);
  }
  TrendPoints points;
  points.reserve(samples.size());
  for (std::size_t i = first; i < trendY_.size(); ++i) points.push_back({trendX_[i], trendY_[i]});
  controls_.ShowPoints(chart_, points);
}

}  // namespace tarvix::dialog
