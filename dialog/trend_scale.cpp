/*
 * Turns a subject and its samples into a chart style. The fixed scale returns early with the
 * default axes. The fitted one takes its range from FittedTrendAxis, the tick step from that range
 * and the label decimals from that step, so these are computed in order.
 */
#include "dialog/trend_scale.h"

#include <algorithm>
#include <cmath>

#include "monitor/readings_view.h"
#include "monitor/recorder.h"
#include "res/texts.h"

namespace tarvix::dialog {
namespace {

// On a span of hundredths the five-pixel line of the fixed axis would hide what it shows.
constexpr int kFittedLineWidth = 2;

std::string TitleOf(int channel) {
  return res::Format(res::TextId::kTrendTitle, {std::to_string(channel)});
}

}  // namespace

double TickStep(double min, double max) {
  const double rough = (max - min) / 10.0;
  // Negated so that a NaN range takes the fallback too, along with an empty or reversed one; log10
  // below needs a positive, finite number.
  if (!(rough > 0.0) || !std::isfinite(rough)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // For 0 to 30, rough is 3 and power 1, so 5 is the first factor to reach it. A rough of 7 passes
  // all three and gives 10.
  for (const double factor : {1.0, 2.0, 5.0}) {
    // A hair of slack: 0.1 / 10 must give the step 0.01, not 0.02.
    if (factor * power >= rough * (1.0 - 1e-9)) return factor * power;
  }
  return 10.0 * power;
}

int TickDecimals(double step) {
  if (!(step > 0.0)) return 0;
  // Step 0.05 has a logarithm of about -1.3, floored to -2: two decimals. Step 20 gives -1, raised
  // to 0.
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

ChartStyle TrendStyle(const TrendSubject& subject, std::span<const double> samples) {
  ChartStyle style;
  if (subject.titled) style.title = TitleOf(subject.channel);
  if (subject.scale == settings::TrendScale::kFixed) return style;
  const AxisRange axis = FittedTrendAxis(samples, subject.upper, subject.lower);
  style.yMin = axis.min;
  style.yMax = axis.max;
  style.yTick = TickStep(axis.min, axis.max);
  style.yDecimals = TickDecimals(style.yTick);
  style.lineWidth = kFittedLineWidth;
  if (HasLimits(subject.upper, subject.lower)) {
    style.limitLines = {static_cast<double>(subject.upper), static_cast<double>(subject.lower)};
  }
  return style;
}

}  // namespace tarvix::dialog
