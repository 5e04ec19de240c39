/*
 * Draws a dialog of stock widgets from computed sine values, so no port or hub takes part. The
 * constructor lays everything out, and Start() then launches a thread that only keeps time and
 * queues ShowPoll() onto the dialog's own thread. ShowPoll() and the status timer both run there,
 * so they share the poll count without a lock.
 */
#include "bare_polling_dialog.h"

#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QLineEdit>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tarvix::bench {
namespace {

constexpr int kTrendLength = 60;

}  // namespace

BarePollingDialog::BarePollingDialog(const WindowSizes& sizes, std::chrono::milliseconds spacing)
    : spacing_(spacing) {
  auto* layout = new QVBoxLayout(this);
  const auto readingBox = [](QSize size) {
    auto* box = new QLineEdit;
    box->setReadOnly(true);
    // A line edit with the focus blinks a cursor it does not draw when read-only: a wake-up
    // and a repaint twice a second that a yardstick should not pay.
    box->setFocusPolicy(Qt::NoFocus);
    box->setFixedSize(size);
    return box;
  };
  large_ = readingBox(sizes.largeDisplay);
  QFont largeFont = large_->font();
  largeFont.setPixelSize(sizes.largeDisplay.height() * 3 / 4);  // about the window's digits
  large_->setFont(largeFont);
  layout->addWidget(large_);

  // One page of ten boxes in sight, five more behind their tabs, as in the window.
  auto* pages = new QTabWidget;
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  for (int i = 0; i < 10; ++i) {
    QLineEdit* box = readingBox(sizes.valueBox);
    boxes_[static_cast<std::size_t>(i)] = box;
    // Fills column by column, five rows each: box 7 lands in row 2, column 1.
    grid->addWidget(box, i % 5, i / 5);
  }
  pages->addTab(page, QStringLiteral("1"));
  for (int k = 2; k <= 6; ++k) pages->addTab(new QWidget, QString::number(k));
  layout->addWidget(pages);

  line_ = new QLineSeries;
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->addSeries(line_);
  auto* x = new QValueAxis;
  auto* y = new QValueAxis;
  x->setRange(0, kTrendLength);
  y->setRange(-12, 12);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // An axis can be attached only once the chart holds both it and the series.
  line_->attachAxis(x);
  line_->attachAxis(y);
  auto* view = new QChartView(chart);
  view->setFixedSize(sizes.chart);
  layout->addWidget(view);

  status_ = new QStatusBar;
  layout->addWidget(status_);
  statusTimer_.setInterval(250);
  connect(&statusTimer_, &QTimer::timeout, this, [this] {
    // The rate comes from the configured spacing and is not measured: 73 ms reads 13.7.
    status_->showMessage(
        QStringLiteral(
            "正在读取 /dev/pts/3，38400，无校验，地址 1 | 轮询 %1 次/秒 | 成功 %2，超时 0，"
            "校验错误 0，其他失败 0")
            .arg(QString::number(1000.0 / static_cast<double>(spacing_.count()), 'f', 1))
            .arg(polls_));
  });
  resize(sizes.window);
}

void BarePollingDialog::Start() {
  statusTimer_.start();
  poller_ = std::jthread([this](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Each due time builds on the last one, not on the clock, so a late wake-up does not shift
    // later polls.
    for (auto due = std::chrono::steady_clock::now() + spacing_;; due += spacing_) {
      // The predicate is never true, so only the due time or a stop request ends the wait; the
      // mutex guards no data.
      wake.wait_until(lock, stop, due, [] { return false; });
      if (stop.stop_requested()) return;
      // Widgets may be touched only on the GUI thread, hence the queued call.
      QMetaObject::invokeMethod(
          this, [this] { ShowPoll(); }, Qt::QueuedConnection);
    }
  });
}

void BarePollingDialog::ShowPoll() {
  ++polls_;
  for (int i = 0; i < 10; ++i) {
    const double value = 10.0 * std::sin(0.1 * polls_ + i) + 0.001 * polls_;
    boxes_[static_cast<std::size_t>(i)]->setText(QString::number(value, 'f', 6));
  }
  large_->setText(boxes_[0]->text());
  QList<QPointF> points;
  points.reserve(kTrendLength);
  for (int k = 0; k < kTrendLength; ++k) {
    // Each poll moves the wave one point left; before poll 60 the early arguments are negative, so
    // the curve is full from the start.
    points.append({static_cast<double>(k), 10.0 * std::sin(0.1 * (polls_ - kTrendLength + k))});
  }
  line_->replace(points);
}

}  // namespace tarvix::bench
