// The trend chart's look for the operator's choice of scale: the fixed axis the window starts
// with, or one fitted to the samples shown and the channel's limits, with a line at each limit.
// Pure functions; UI thread, or any.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dialog/dialog_controls.h"
#include "res/text_ids.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

// The scale list's entries, in the order of settings::TrendScale.
inline constexpr res::TextId kTrendScaleEntries[] = {res::TextId::kTrendFixed,
                                                     res::TextId::kTrendFitted};

// What the chart is drawn for, besides its samples.
struct TrendSubject {
  settings::TrendScale scale = settings::TrendScale::kFixed;
  int channel = 1;  // 1 to 60
  float upper = 0.0f;
  float lower = 0.0f;
  // Without it the chart is the bare one of the start (--defaults).
  bool titled = false;
  bool operator==(const TrendSubject&) const = default;
};

// The style of the chart for `subject` with `samples` shown. The fixed scale without a title
// is ChartStyle{} itself.
ChartStyle TrendStyle(const TrendSubject& subject, std::span<const double> samples);

// A tick step of 1, 2 or 5 times a power of ten, about ten steps over [min, max], and the
// decimals its labels need.
double TickStep(double min, double max);
int TickDecimals(double step);

}  // namespace tarvix::dialog
