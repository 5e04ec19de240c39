// The trend chart in Qt Charts: its axes and line as styled, restyled with limit lines and a
// title and back, and the points it is handed drawn as given. What it is handed is the trend
// history's (tests/dialog/trend_history_test.cpp).
#include <QChartView>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "chart_labels.h"
#include "qt/trend_view.h"

using tarvix::dialog::ChartStyle;
using tarvix::dialog::TrendPoints;
using tarvix::qt::TrendView;

namespace {

// The y of the point drawn at x, or NaN when there is none.
double YAt(const QLineSeries& series, double x) {
  for (const QPointF& point : series.points()) {
    if (point.x() == x) return point.y();
  }
  return std::nan("");
}

}  // namespace

class TrendViewTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    view_ = std::make_unique<QChartView>();
    chart_ = std::make_unique<TrendView>(view_.get());
    chart_->SetupChart(ChartStyle{});
    chart_->ShowPoints({});
  }
  void cleanup() {
    chart_.reset();
    view_.reset();
  }

  void startsAsAFlatBlackLineOverFixedAxes() {
    // No reading yet: no line, not one at 0.
    const QLineSeries& series = *chart_->Series();
    QCOMPARE(series.count(), 0);
    QCOMPARE(series.pen().color(), QColor(Qt::black));
    QCOMPARE(series.pen().width(), 5);
    QCOMPARE(view_->chart()->series().size(), 1);
    QCOMPARE(chart_->BottomAxis()->min(), -1.0);
    QCOMPARE(chart_->BottomAxis()->max(), 51.0);
    QCOMPARE(chart_->LeftAxis()->min(), -25.0);
    QCOMPARE(chart_->LeftAxis()->max(), 25.0);
    // Ticks and labels on 0, 10, ..., 50, without decimals.
    QCOMPARE(chart_->BottomAxis()->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(chart_->BottomAxis()->tickAnchor(), 0.0);
    QCOMPARE(chart_->BottomAxis()->tickInterval(), 10.0);
    QCOMPARE(QString::asprintf(chart_->BottomAxis()->labelFormat().toLatin1(), 20), "20");
    QCOMPARE(chart_->BottomAxis()->alignment(), Qt::AlignBottom);
    QCOMPARE(chart_->LeftAxis()->alignment(), Qt::AlignLeft);
    // Nothing beside the line, and no title taking room from the plot.
    QVERIFY(chart_->LimitLines().empty());
    QVERIFY(view_->chart()->title().isEmpty());
  }

  void restyledChartTakesItsAxisLinesAndTitleAndGivesThemBack() {
    chart_->ShowPoints({{1.0, 0.05}, {0.0, 0.055}});
    ChartStyle fitted;
    fitted.yMin = 0.036;
    fitted.yMax = 0.064;
    fitted.yTick = 0.005;
    fitted.yDecimals = 3;
    fitted.lineWidth = 2;
    fitted.limitLines = {0.06, 0.04};
    fitted.title = "通道 7 (mm)";
    chart_->SetupChart(fitted);
    QCOMPARE(chart_->LeftAxis()->min(), 0.036);
    QCOMPARE(chart_->LeftAxis()->max(), 0.064);
    QCOMPARE(chart_->LeftAxis()->tickInterval(), 0.005);
    QCOMPARE(QString::asprintf(chart_->LeftAxis()->labelFormat().toLatin1(), 0.045), "0.045");
    QCOMPARE(chart_->Series()->pen().width(), 2);
    QCOMPARE(view_->chart()->title(), QStringLiteral("通道 7 (mm)"));
    // One flat red line across the plot at each limit, thinner than the readings' line.
    QCOMPARE(chart_->LimitLines().size(), std::size_t{2});
    for (std::size_t k = 0; k < 2; ++k) {
      QLineSeries& line = *chart_->LimitLines()[k];
      QVERIFY(line.isVisible());
      QCOMPARE(line.pen().color(), QColor(0xB0, 0x00, 0x00));
      QVERIFY(line.pen().width() < 2);
      QCOMPARE(line.count(), 2);
      for (const QPointF& point : line.points()) QCOMPARE(point.y(), fitted.limitLines[k]);
      QCOMPARE(line.at(0).x(), -1.0);
      QCOMPARE(line.at(1).x(), 51.0);
      QVERIFY(line.attachedAxes().contains(chart_->LeftAxis()));
    }
    // The readings' points stay through a restyle.
    QCOMPARE(chart_->Series()->count(), 2);

    // Back to the style of the start: no line, no title, the fixed axis with its labels.
    chart_->SetupChart(ChartStyle{});
    for (const QLineSeries* line : chart_->LimitLines()) QVERIFY(!line->isVisible());
    QVERIFY(view_->chart()->title().isEmpty());
    QCOMPARE(chart_->LeftAxis()->min(), -25.0);
    QCOMPARE(chart_->LeftAxis()->max(), 25.0);
    QCOMPARE(chart_->LeftAxis()->tickInterval(), 5.0);
    QCOMPARE(QString::asprintf(chart_->LeftAxis()->labelFormat().toLatin1(), 15), "15");
    QCOMPARE(chart_->Series()->pen().width(), 5);
  }

  void pointsAreDrawnAsHanded() {
    // Oldest first, x falling to the newest at 0; a double that a float widened stays exact.
    const TrendPoints points = {{2.0, 1.5}, {1.0, -3.0}, {0.0, static_cast<double>(0.1f)}};
    chart_->ShowPoints(points);
    const QLineSeries& series = *chart_->Series();
    QCOMPARE(series.count(), 3);
    for (const auto& point : points) QCOMPARE(YAt(series, point.x), point.y);
    chart_->ShowPoints({{0.0, -2.0}});
    QCOMPARE(series.count(), 1);
    QCOMPARE(YAt(series, 0), -2.0);
    chart_->ShowPoints({});
    QCOMPARE(series.count(), 0);
  }

  // A fitted axis across 0 labels its tick there "0.00", never "-0.00", and the others as ever.
  void theTickAtZeroIsLabelledWithoutASign_data() {
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<double>("yTick");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("lowest");
    QTest::newRow("hundredths") << -0.37 << 0.07 << 0.05 << 2 << "0.00"
                                << "-0.35";
    QTest::newRow("ten-thousandths") << -0.00034 << 0.00015 << 0.0001 << 4 << "0.0000"
                                     << "-0.0003";
    QTest::newRow("tenths") << -0.34 << 0.15 << 0.1 << 1 << "0.0"
                            << "-0.3";
    QTest::newRow("whole, no decimals") << -12.0 << 7.0 << 2.0 << 0 << "0"
                                        << "-12";
  }
  void theTickAtZeroIsLabelledWithoutASign() {
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(double, yTick);
    QFETCH(int, decimals);
    QFETCH(QString, zero);
    QFETCH(QString, lowest);
    ChartStyle fitted;
    fitted.yMin = yMin;
    fitted.yMax = yMax;
    fitted.yTick = yTick;
    fitted.yDecimals = decimals;
    chart_->SetupChart(fitted);
    view_->resize(660, 290);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    const auto labels = [this] { return tarvix::qt::testing::ShownLabels(*view_->scene()); };
    QTRY_VERIFY2(labels().contains(zero) && labels().contains(lowest),
                 qPrintable(labels().join(' ')));
    QVERIFY2(!labels().contains(QLatin1Char('-') + zero), qPrintable(labels().join(' ')));
  }

  void readingsBeyondTheAxisDoNotRescaleIt() {
    chart_->ShowPoints({{1.0, 300.0}, {0.0, -300.0}});
    QCOMPARE(chart_->LeftAxis()->min(), -25.0);
    QCOMPARE(chart_->LeftAxis()->max(), 25.0);
    QCOMPARE(chart_->BottomAxis()->min(), -1.0);
    QCOMPARE(chart_->BottomAxis()->max(), 51.0);
  }

 private:
  std::unique_ptr<QChartView> view_;
  std::unique_ptr<TrendView> chart_;
};

QTEST_MAIN(TrendViewTest)
#include "trend_view_test.moc"
