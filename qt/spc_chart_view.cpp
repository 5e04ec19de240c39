#include "qt/spc_chart_view.h"

#include <QChart>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QScatterSeries>
#include <QValueAxis>

#include "qt/axis_scale.h"

namespace tarvix::qt {
namespace {

constexpr qreal kPointSize = 5;
constexpr qreal kMarkSize = 11;

QColor Colour(unsigned rgb) {
  return QColor::fromRgb(rgb);
}

void Attach(QChart* chart, QAbstractSeries* series, QValueAxis* x, QValueAxis* y) {
  chart->addSeries(series);
  series->attachAxis(x);
  series->attachAxis(y);
}

}  // namespace

SpcChartView::SpcChartView(QWidget* parent)
    : QChartView(parent),
      bottomAxis_(new QValueAxis),
      leftAxis_(new QValueAxis),
      points_(new QLineSeries),
      marks_(new QScatterSeries) {
  setRenderHint(QPainter::Antialiasing);
  QChart* chart = this->chart();
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(QMargins(4, 4, 4, 4));
  for (QValueAxis* axis : {bottomAxis_, leftAxis_}) {
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
  }
  bottomAxis_->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(bottomAxis_, Qt::AlignBottom);
  chart->addAxis(leftAxis_, Qt::AlignLeft);
  points_->setPointsVisible(true);
  points_->setMarkerSize(kPointSize);
  marks_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  marks_->setMarkerSize(kMarkSize);
  marks_->setPen(Qt::NoPen);
  Attach(chart, points_, bottomAxis_, leftAxis_);
  Attach(chart, marks_, bottomAxis_, leftAxis_);
}

void SpcChartView::ShowChart(const dialog::ControlChart& data) {
  QChart* chart = this->chart();
  chart->setTitle(QString::fromStdString(data.title));
  SetScale(bottomAxis_, data.xMin, data.xMax, data.xTick);
  // Qt Charts steps from the anchor by adding the step and stops at the first tick above the
  // range's end: 9.996 + 4 * 0.002 lies a rounding above 10.004, and the top tick and its label
  // were left out. The ticks start at the scale's foot and the end is a hair higher.
  leftAxis_->setTickAnchor(data.yMin);
  SetScale(leftAxis_, data.yMin, data.yMax + data.yTick * 1e-4, data.yTick);
  leftAxis_->setLabelFormat(QStringLiteral("%.") + QString::number(data.yDecimals) +
                            QStringLiteral("f"));

  QList<QPointF> points;
  for (const dialog::TrendPoint& point : data.points) points.append({point.x, point.y});
  QPen pen(Colour(data.pointColour));
  pen.setWidth(2);
  points_->setPen(pen);
  points_->setBrush(Colour(data.pointColour));
  points_->replace(points);
  QList<QPointF> marks;
  for (const std::size_t at : data.marked) {
    if (at < data.points.size()) marks.append(points[static_cast<qsizetype>(at)]);
  }
  marks_->setBrush(Colour(data.markColour));
  marks_->replace(marks);

  // The lines are few and change with the file or a choice: made anew each time.
  for (QAbstractSeries* series : lines_) {
    chart->removeSeries(series);
    delete series;
  }
  for (QAbstractSeries* series : labels_) {
    chart->removeSeries(series);
    delete series;
  }
  lines_.clear();
  labels_.clear();
  for (const dialog::ChartLine& line : data.lines) {
    auto* series = new QLineSeries;
    QPen linePen(Colour(line.colour));
    linePen.setWidth(1);
    if (line.dashed) linePen.setStyle(Qt::DashLine);
    series->setPen(linePen);
    series->append(data.xMin, line.y);
    series->append(data.xMax, line.y);
    Attach(chart, series, bottomAxis_, leftAxis_);
    lines_.push_back(series);

    auto* label = new QScatterSeries;
    label->setMarkerSize(1);
    label->setPen(Qt::NoPen);
    label->setBrush(Qt::NoBrush);
    label->append(data.xMax, line.y);
    label->setPointLabelsFormat(QString::fromStdString(line.label));
    label->setPointLabelsColor(Colour(line.colour));
    label->setPointLabelsClipping(false);
    label->setPointLabelsVisible(true);
    Attach(chart, label, bottomAxis_, leftAxis_);
    labels_.push_back(label);
  }
  // The marks over the lines and the points.
  chart->removeSeries(marks_);
  Attach(chart, marks_, bottomAxis_, leftAxis_);
}

}  // namespace tarvix::qt
