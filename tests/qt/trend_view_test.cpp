// The trend history and what the chart is handed.
#include <QChartView>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "dialog/trend_history.h"
#include "qt/trend_view.h"

using tarvix::dialog::kHistoryLength;
using tarvix::dialog::TrendHistory;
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
    trend_ = std::make_unique<TrendHistory>(*chart_);
    trend_->SetupTrendChart();
  }
  void cleanup() {
    trend_.reset();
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
  }

  void pushesShiftTowardsOlder_data() {
    QTest::addColumn<int>("pushes");
    QTest::newRow("one") << 1;
    QTest::newRow("a few") << 3;
    QTest::newRow("one short of full") << 49;
    QTest::newRow("full") << 50;
    QTest::newRow("one beyond full") << 51;
    QTest::newRow("many rounds") << 137;
  }
  void pushesShiftTowardsOlder() {
    QFETCH(int, pushes);
    for (int i = 1; i <= pushes; ++i) trend_->PushTrendSample(static_cast<float>(i));
    const QLineSeries& series = *chart_->Series();
    QCOMPARE(series.count(), std::min(pushes, kHistoryLength));
    // Reading i sits at x = pushes - i; slots no reading has reached are not drawn.
    for (int x = 0; x < kHistoryLength; ++x) {
      const int reading = pushes - x;
      if (reading >= 1) {
        QCOMPARE(YAt(series, x), static_cast<double>(reading));
      } else {
        QVERIFY(std::isnan(YAt(series, x)));
      }
    }
  }

  void sampleIsTheFloatWidenedWithoutRounding() {
    trend_->PushTrendSample(0.1f);
    QCOMPARE(YAt(*chart_->Series(), 0), static_cast<double>(0.1f));
    QVERIFY(YAt(*chart_->Series(), 0) != 0.1);
  }

  void resetDropsEverySampleIncludingTheNewest() {
    for (int i = 0; i < 60; ++i) trend_->PushTrendSample(3.5f);
    trend_->ResetTrend();
    QCOMPARE(chart_->Series()->count(), 0);
    trend_->PushTrendSample(-2.0f);
    QCOMPARE(chart_->Series()->count(), 1);
    QCOMPARE(YAt(*chart_->Series(), 0), -2.0);
  }

  void readingsBeyondTheAxisDoNotRescaleIt() {
    trend_->PushTrendSample(300.0f);
    trend_->PushTrendSample(-300.0f);
    QCOMPARE(chart_->LeftAxis()->min(), -25.0);
    QCOMPARE(chart_->LeftAxis()->max(), 25.0);
    QCOMPARE(chart_->BottomAxis()->min(), -1.0);
    QCOMPARE(chart_->BottomAxis()->max(), 51.0);
  }

 private:
  std::unique_ptr<QChartView> view_;
  std::unique_ptr<TrendView> chart_;
  std::unique_ptr<TrendHistory> trend_;
};

QTEST_MAIN(TrendViewTest)
#include "trend_view_test.moc"
