// A control chart of the SPC dialog in Qt Charts (window class res::kSpcChartClass): draws the
// dialog::ControlChart the logic hands it, every number and colour as given. UI thread only.
#pragma once

#include <QChartView>
#include <vector>

#include "dialog/dialog_controls.h"

class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace tarvix::qt {

class SpcChartView final : public QChartView {
  Q_OBJECT
 public:
  explicit SpcChartView(QWidget* parent);

  // Replaces what the chart showed.
  void ShowChart(const dialog::ControlChart& chart);

  QLineSeries* Points() const { return points_; }
  QScatterSeries* Marks() const { return marks_; }
  // The centre line and the control limits, in the chart's order.
  const std::vector<QLineSeries*>& Lines() const { return lines_; }
  QValueAxis* BottomAxis() const { return bottomAxis_; }
  QValueAxis* LeftAxis() const { return leftAxis_; }

 private:
  QValueAxis* bottomAxis_;  // owned by the chart, as are the series
  QValueAxis* leftAxis_;
  QLineSeries* points_;
  QScatterSeries* marks_;
  std::vector<QLineSeries*> lines_;
  std::vector<QScatterSeries*> labels_;  // one point at each line's right end, its label
};

}  // namespace tarvix::qt
