// The trend history: the last kHistoryLength readings of the selected channel, newest at x = 0,
// and what the chart is handed of them. UI thread only: the window hands each reading over to
// the UI thread before PushTrendSample.
#pragma once

#include <array>

#include "dialog/dialog_controls.h"
#include "dialog/trend_scale.h"

namespace tarvix::dialog {

inline constexpr int kHistoryLength = kTrendPoints;

class TrendHistory {
 public:
  // Drawn in the chart control `chart` of `controls`.
  TrendHistory(DialogControls& controls, ControlId chart) : controls_(controls), chart_(chart) {}

  // The chart styled for `subject`: for the default one, axes -1 ... 51 (ticks every 10) and
  // -25 ... 25, a black line 5 pixels wide. No samples.
  void SetupTrendChart(const TrendSubject& subject = {});
  // The chart is drawn for `subject` from now on; restyled at once when that changes its look.
  void ShowSubject(const TrendSubject& subject);
  // Drops the oldest sample and appends `sample`, widened to double.
  void PushTrendSample(float sample);
  // No samples; also when the same channel is chosen again, and at every new connect.
  void ResetTrend();
  // Hands the samples pushed since the last reset to the chart, which redraws; restyles it
  // first when a fitted axis no longer fits them.
  void UpdateTrendSeries();

 private:
  DialogControls& controls_;
  ControlId chart_;
  // Slot i is drawn at x = 49 - i; slot 49 holds the newest sample, and the last `filled_`
  // slots hold readings.
  std::array<double, kHistoryLength> trendX_{};
  std::array<double, kHistoryLength> trendY_{};
  int filled_ = 0;
  TrendSubject subject_;
  ChartStyle style_;  // as the chart was last styled
};

}  // namespace tarvix::dialog
