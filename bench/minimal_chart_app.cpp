// The yardstick for the window's start-up and memory: a bare Qt Widgets program with one chart
// and one Chinese label (the CJK font is the price of any Chinese text, and the window pays it
// too), shown, grabbed to a file, closed, exactly as `tarvix --screenshot` does: a dialog whose
// exec() runs the loop, so that its expose is handled and it is painted for real too, with the
// timer set before exec and the loop ended by QCoreApplication::exit. Arguments: FILE [WIDTH
// HEIGHT], the size the window's own (the picture is part of the time).
#include <QApplication>
#include <QChartView>
#include <QDialog>
#include <QLabel>
#include <QLineSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cstdlib>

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
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("位移")));
  layout->addWidget(new QChartView(chart));
  window.resize(argc >= 4 ? std::atoi(argv[2]) : 640, argc >= 4 ? std::atoi(argv[3]) : 300);
  int code = 0;
  QTimer::singleShot(0, &window, [&] {
    code = window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    QCoreApplication::exit(code);
  });
  window.exec();
  return code;
}
