/*
 * Keeps a fixed-length history of samples and draws it as one line. Setup builds the chart and
 * zeroes the history; after it, a push or a reset changes only the y values and hands the whole
 * line to the series again. The x values stay put, so a sample moves by changing slots.
 */
#include "chart/trend_view.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QValueAxis>
#include <algorithm>
#include <memory>

namespace tarvix {

void TrendView::SetupTrendChart(QChartView* view) {
  trendChart_ = view;
  auto* chart = new QChart;
  chart->legend()->hide();
  // Ten updates a second: an animated line would trail the readings.
  chart->setAnimationOptions(QChart::NoAnimation);

  bottomAxis_ = new QValueAxis;
  leftAxis_ = new QValueAxis;
  // Points span x = 0 to 49, so both ends keep a margin.
  bottomAxis_->setRange(-1.0, 51.0);
  leftAxis_->setRange(-25.0, 25.0);
  // Ticks count from the anchor, giving 0, 10 to 50; otherwise they would start at the range's
  // edge, -1.
  bottomAxis_->setTickType(QValueAxis::TicksDynamic);
  bottomAxis_->setTickAnchor(0.0);
  bottomAxis_->setTickInterval(10.0);
  bottomAxis_->setLabelFormat(QStringLiteral("%d"));
  leftAxis_->setTickType(QValueAxis::TicksDynamic);
  leftAxis_->setTickAnchor(0.0);
  leftAxis_->setTickInterval(5.0);
  leftAxis_->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(bottomAxis_, Qt::AlignBottom);
  chart->addAxis(leftAxis_, Qt::AlignLeft);

  trendSeries_ = new QLineSeries;
  // The series must be in the chart, as the axes are, before it can attach to them.
  chart->addSeries(trendSeries_);
  trendSeries_->attachAxis(bottomAxis_);
  trendSeries_->attachAxis(leftAxis_);
  QPen pen(Qt::black);
  pen.setWidth(5);
  trendSeries_->setPen(pen);

  // The view owns the chart, the chart its axes and series; the view's own first chart is
  // released to us, not deleted.
  std::unique_ptr<QChart> initial(view->chart());
  view->setChart(chart);

  for (int i = 0; i < kHistoryLength; ++i) {
    trendX_[static_cast<std::size_t>(i)] = kHistoryLength - 1 - i;
    trendY_[static_cast<std::size_t>(i)] = 0.0;
  }
  UpdateTrendSeries();
}

void TrendView::PushTrendSample(float sample) {
  std::shift_left(trendY_.begin(), trendY_.end(), 1);
  trendY_.back() = static_cast<double>(sample);
  UpdateTrendSeries();
}

void TrendView::ResetTrend() {
  trendY_.fill(0.0);
  UpdateTrendSeries();
}

void TrendView::UpdateTrendSeries() {
  // Before setup there is no series: samples are stored but not drawn.
  if (trendSeries_ == nullptr) return;
  QList<QPointF> points;
  points.reserve(kHistoryLength);
  for (std::size_t i = 0; i < trendX_.size(); ++i) points.append({trendX_[i], trendY_[i]});
  trendSeries_->replace(points);  // one change, one redraw
}

}  // namespace tarvix
