/*
 * Turns a poll's snapshot, the limits and a channel's samples into what is displayed. The channel
 * numbers from ChannelsOutOfLimits feed OutOfLimitsText, while FittedTrendAxis works out a chart
 * range on its own; none of them keeps state.
 */
#include "monitor/readings_view.h"

#include <algorithm>

#include "monitor/recorder.h"

namespace tarvix {
namespace {

constexpr double kFittedMargin = 0.1;  // of the span, on either side

}  // namespace

std::vector<int> ChannelsOutOfLimits(const Readings& readings, const LimitTable& limits) {
  std::vector<int> channels;
  for (int index = 0; index < kChannelCount; ++index) {
    if (!readings.IsReading(index)) continue;
    const auto i = static_cast<std::size_t>(index);
    if (!IsWithinLimits(readings.values[i], limits[i].upper, limits[i].lower)) {
      channels.push_back(index + 1);
    }
  }
  return channels;
}

std::string OutOfLimitsText(std::span<const int> channels, std::string_view format) {
  if (channels.empty()) return {};
  std::string list;
  for (std::size_t k = 0; k < channels.size() && k < kOutOfLimitsListed; ++k) {
    if (k > 0) list += ", ";
    list += std::to_string(channels[k]);
  }
  if (channels.size() > kOutOfLimitsListed) list += ", …";
  std::string text;
  for (std::size_t k = 0; k < format.size(); ++k) {
    // Any other '%', or one ending the format, is copied as it stands.
    if (format[k] == '%' && k + 1 < format.size() &&
        (format[k + 1] == '1' || format[k + 1] == '2')) {
      text += format[k + 1] == '1' ? std::to_string(channels.size()) : list;
      ++k;
    } else {
      text += format[k];
    }
  }
  return text;
}

AxisRange FittedTrendAxis(std::span<const double> samples, float upper, float lower) {
  const bool limits = HasLimits(upper, lower);
  if (samples.empty() && !limits) return kFixedTrendAxis;
  // Starts from a real value, since starting at 0 would stretch the axis to include zero.
  double low = samples.empty() ? static_cast<double>(lower) : samples[0];
  double high = low;
  for (const double sample : samples) {
    low = std::min(low, sample);
    high = std::max(high, sample);
  }
  if (limits) {
    // Both limits enter both ends, so the range holds them even if upper is below lower.
    low = std::min({low, static_cast<double>(lower), static_cast<double>(upper)});
    high = std::max({high, static_cast<double>(lower), static_cast<double>(upper)});
  }
  // Widened before the margin is added: samples all at 2.0 without limits give 1.995 to 2.005,
  // then 1.994 to 2.006.
  if (high - low < kMinFittedSpan) {
    const double middle = (low + high) / 2;
    low = middle - kMinFittedSpan / 2;
    high = middle + kMinFittedSpan / 2;
  }
  const double margin = (high - low) * kFittedMargin;
  return {low - margin, high + margin};
}

}  // namespace tarvix
