#include "qt/trend_view.h"

#include <QChart>
#include <QChartView>
#include <QFont>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QValueAxis>

#include "qt/axis_scale.h"

namespace tarvix::qt {

void TrendView::CreateAxesAndLine() {
  // The view's own chart, styled: one chart made, none thrown away.
  QChart* chart = trendChart_->chart();
  // The line's geometry changes with every sample: an index of the scene's few items would be
  // rebuilt for it each time, and nothing looks items up by place often enough to pay for that.
  trendChart_->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
  chart->legend()->hide();
  // Ten updates a second: an animated line would trail the readings.
  chart->setAnimationOptions(QChart::NoAnimation);

  bottomAxis_ = new QValueAxis;
  leftAxis_ = new QValueAxis;
  bottomAxis_->setTickType(QValueAxis::TicksDynamic);
  bottomAxis_->setTickAnchor(0.0);
  bottomAxis_->setLabelFormat(QStringLiteral("%d"));
  leftAxis_->setTickType(QValueAxis::TicksDynamic);
  // The axes have no titles: a font of the window's, loaded already, keeps the theme from
  // loading its title font for them.
  for (QValueAxis* axis : {bottomAxis_, leftAxis_}) axis->setTitleFont(trendChart_->font());
  chart->addAxis(bottomAxis_, Qt::AlignBottom);
  chart->addAxis(leftAxis_, Qt::AlignLeft);
  // The labels are digits and signs in the desktop's sans-serif, which a Chinese locale makes a
  // CJK face: its taller lines leave the eleven left labels no room, and Qt Charts cuts each to
  // "...". A Latin face first, the face of any other locale, keeps them whole everywhere.
  for (QValueAxis* axis : {bottomAxis_, leftAxis_}) {
    QFont labels = axis->labelsFont();
    labels.setFamilies({QStringLiteral("DejaVu Sans"), labels.family()});
    axis->setLabelsFont(labels);
  }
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
}

void TrendView::SetupChart(const dialog::ChartStyle& style) {
  if (trendSeries_ == nullptr) CreateAxesAndLine();
  QChart* chart = trendChart_->chart();
  bottomAxis_->setRange(style.xMin, style.xMax);
  bottomAxis_->setTickInterval(style.xTick);
  SetScale(leftAxis_, style.yMin, style.yMax, style.yTick);
  leftAxis_->setLabelFormat(style.yDecimals > 0 ? QStringLiteral("%.%1f").arg(style.yDecimals)
                                                : QStringLiteral("%d"));
  // Qt Charts reaches each tick by adding the step to the one below, so the tick at 0 can land a
  // rounding error below it, which "%.2f" labels "-0.00". An anchor a millionth of a step above
  // 0 keeps the error above it and moves nothing visibly. Whole labels are cut towards 0, so
  // "%d" never shows a sign there, and a tick a hair above -5 would read "-4".
  leftAxis_->setTickAnchor(style.yDecimals > 0 ? style.yTick * 1e-6 : 0.0);
  QPen pen(QColor::fromRgb(style.lineColour));
  pen.setWidth(style.lineWidth);
  trendSeries_->setPen(pen);

  for (std::size_t k = 0; k < style.limitLines.size(); ++k) {
    if (k == limitSeries_.size()) {
      auto* series = new QLineSeries;
      chart->addSeries(series);
      series->attachAxis(bottomAxis_);
      series->attachAxis(leftAxis_);
      limitSeries_.push_back(series);
    }
    limitSeries_[k]->setPen(QPen(QColor::fromRgb(style.limitColour), 1, Qt::DashLine));
    const double at = style.limitLines[k];
    limitSeries_[k]->replace(QList<QPointF>{{style.xMin, at}, {style.xMax, at}});
    limitSeries_[k]->setVisible(true);
  }
  for (std::size_t k = style.limitLines.size(); k < limitSeries_.size(); ++k) {
    limitSeries_[k]->setVisible(false);
  }
  chart->setTitle(QString::fromStdString(style.title));
}

void TrendView::ShowPoints(const dialog::TrendPoints& points) {
  if (trendSeries_ == nullptr) return;
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const dialog::TrendPoint& point : points) list.append({point.x, point.y});
  trendSeries_->replace(list);
}

}  // namespace tarvix::qt
