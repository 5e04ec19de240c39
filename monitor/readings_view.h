// What the window shows of the readings beside their limits, as pure functions for both
// views: which live readings are out of limits (the status line, the pages' tabs) and the
// trend's vertical axis. UI thread, or any.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hub/frames.h"
#include "monitor/limits.h"
#include "monitor/readings.h"

namespace tarvix {

// The channels (1 to 60, ascending) whose reading in `readings` is outside its limits, by the
// recorder's verdict. Only readings count: a channel the poll did not carry, or a poll that
// failed, puts none on the list.
std::vector<int> ChannelsOutOfLimits(const Readings& readings, const LimitTable& limits);

// The status line's words: %1 takes the count, %2 the channel numbers.
inline constexpr std::string_view kOutOfLimitsFormat = "超差 %1：通道 %2";
inline constexpr std::size_t kOutOfLimitsListed = 10;

// "超差 N：通道 a, b, c", the first kOutOfLimitsListed channels and then "…" when there are
// more; empty for none.
std::string OutOfLimitsText(std::span<const int> channels,
                            std::string_view format = kOutOfLimitsFormat);

struct AxisRange {
  double min;
  double max;
  bool operator==(const AxisRange&) const = default;
};

// The trend's axis from the start: -25 to 25 mm, whatever is shown.
inline constexpr AxisRange kFixedTrendAxis{-25.0, 25.0};
// A fitted axis is never narrower: below it the last digit's jitter would fill the chart.
inline constexpr double kMinFittedSpan = 0.01;  // mm

// The axis fitted to the samples shown and the channel's limits (when it has any, so that both
// limit lines are drawn): their span, widened about its middle to kMinFittedSpan when narrower,
// and a tenth of it more on either side. Nothing to fit (no samples, no limits): the fixed
// axis.
AxisRange FittedTrendAxis(std::span<const double> samples, float upper, float lower);

}  // namespace tarvix
