// The yardstick for the window's start-up and memory: a bare Qt Widgets program with one chart,
// shown, grabbed to a file, closed, exactly as `tarvix --screenshot` does.
#include <QApplication>
#include <QChartView>
#include <QLineSeries>
#include <QTimer>
#include <QValueAxis>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  auto* series = new QLineSeries;
  for (int i = 0; i < 50; ++i) series->append(i, 0.0);
  auto* chart = new QChart;
  chart->addSeries(series);
  auto* x = new QValueAxis;
  auto* y = new QValueAxis;
  x->setRange(0, 50);
  y->setRange(-25, 25);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
  QChartView view(chart);
  view.resize(640, 300);
  view.show();
  int code = 0;
  QTimer::singleShot(0, &view, [&] {
    code = view.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    app.quit();
  });
  app.exec();
  return code;
}
