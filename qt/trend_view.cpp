#include "qt/trend_view.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QValueAxis>

namespace tarvix::qt {

void TrendView::SetupChart(const dialog::ChartStyle& style) {
  // The view's own chart, styled: one chart made, none thrown away.
  QChart* chart = trendChart_->chart();
  chart->legend()->hide();
  // Ten updates a second: an animated line would trail the readings.
  chart->setAnimationOptions(QChart::NoAnimation);

  bottomAxis_ = new QValueAxis;
  leftAxis_ = new QValueAxis;
  bottomAxis_->setRange(style.xMin, style.xMax);
  leftAxis_->setRange(style.yMin, style.yMax);
  bottomAxis_->setTickType(QValueAxis::TicksDynamic);
  bottomAxis_->setTickAnchor(0.0);
  bottomAxis_->setTickInterval(style.xTick);
  bottomAxis_->setLabelFormat(QStringLiteral("%d"));
  // The left axis's ticks are the chart's choice: every 5 mm, labels without decimals.
  leftAxis_->setTickType(QValueAxis::TicksDynamic);
  leftAxis_->setTickAnchor(0.0);
  leftAxis_->setTickInterval(5.0);
  leftAxis_->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(bottomAxis_, Qt::AlignBottom);
  chart->addAxis(leftAxis_, Qt::AlignLeft);
  // The same pixels, drawn for less, once per new sample: the theme fills the background with
  // a gradient from white to white, and its one-pixel lines are found and drawn as outlines
  // of a stroke (a cosmetic pen draws the same pixels without antialiasing).
  chart->setBackgroundBrush(Qt::white);
  for (QValueAxis* axis : {bottomAxis_, leftAxis_}) {
    QPen grid = axis->gridLinePen();
    grid.setWidth(0);
    axis->setGridLinePen(grid);
    QPen line = axis->linePen();
    line.setWidth(0);
    axis->setLinePen(line);
  }

  trendSeries_ = new QLineSeries;
  chart->addSeries(trendSeries_);
  trendSeries_->attachAxis(bottomAxis_);
  trendSeries_->attachAxis(leftAxis_);
  QPen pen(QColor::fromRgb(style.lineColour));
  pen.setWidth(style.lineWidth);
  trendSeries_->setPen(pen);
}

void TrendView::ShowPoints(const dialog::TrendPoints& points) {
  if (trendSeries_ == nullptr) return;
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const dialog::TrendPoint& point : points) list.append({point.x, point.y});
  trendSeries_->replace(list);
}

}  // namespace tarvix::qt
