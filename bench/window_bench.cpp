// The window's own figures: CPU of the whole process, idle and while polling, and its resident
// memory. The hub is a paced simulator in a child process, so that none of its work counts here.
// Offscreen unless QT_QPA_PLATFORM says otherwise: drawing still happens, into memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QChartView>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bare_polling_dialog.h"
#include "qt/main_window.h"
#include "qt/message_box.h"
#include "qt/page_window.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace qt;

std::chrono::nanoseconds CpuTime(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The calling thread's CPU since `before`, a reading of its CLOCK_THREAD_CPUTIME_ID, in ms.
double ThreadCpuMsSince(std::chrono::nanoseconds before) {
  return std::chrono::duration<double, std::milli>(CpuTime(CLOCK_THREAD_CPUTIME_ID) - before)
      .count();
}

// The times the calling thread has waited and been woken again since it started.
long ThreadWakeUps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

std::chrono::nanoseconds ProcessCpuTime() {
  return CpuTime(CLOCK_PROCESS_CPUTIME_ID);
}

// A line of /proc/self/status such as "VmRSS:", in MiB.
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0.0;
}

// Lets the window work as it would under the operator: events, timers, drawing.
void RunEventLoopFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// CPU of the process over `duration` of running the event loop, in percent of one core.
double CpuPercentOver(std::chrono::milliseconds duration) {
  const auto cpuBefore = ProcessCpuTime();
  const auto start = Clock::now();
  RunEventLoopFor(duration);
  const auto used = ProcessCpuTime() - cpuBefore;
  return 100.0 * std::chrono::duration<double>(used).count() /
         std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts the paint events a widget receives.
class PaintCount final : public QObject {
 public:
  explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// Messages would open modal boxes: the bench only keeps the last one.
class LastMessage {
 public:
  LastMessage() {
    previous_ =
        SetMessageHook([this](QWidget*, const QString& text, const QString&) { text_ = text; });
  }
  ~LastMessage() { SetMessageHook(std::move(previous_)); }
  LastMessage(const LastMessage&) = delete;
  LastMessage& operator=(const LastMessage&) = delete;
  const QString& Text() const { return text_; }

 private:
  MessageHook previous_;
  QString text_;
};

void BM_WindowIdleCpu(benchmark::State& bench) {
  for (auto _ : bench) {
    dialog::Options options;
    options.settle = 0ms;
    qt::MainWindow window(options);
    window.show();
    RunEventLoopFor(1s);  // start-up drawing done
    bench.counters["cpu_percent_of_core"] = CpuPercentOver(10s);
    bench.counters["target_percent"] = 0.5;
    bench.counters["rss_mib"] = StatusMiB("VmRSS:");
  }
}
BENCHMARK(BM_WindowIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WindowPollingCpu(benchmark::State& bench) {
  QProcess hub;
  hub.start(QStringLiteral(TARVIX_HUBSIM), {QStringLiteral("--pace")});
  // Its first line is the pty's path, printed once the hub serves it.
  if (!hub.waitForStarted(5000) || !hub.waitForReadyRead(5000)) {
    bench.SkipWithError("the simulated hub did not start");
    return;
  }
  const QString path = QString::fromLocal8Bit(hub.readLine()).trimmed();
  for (auto _ : bench) {
    bench::WindowSizes sizes;
    double pollsPerSecond = 0.0;
    double windowCpu = 0.0;
    {  // the window goes, and its workers with it, before the yardstick is measured
      LastMessage message;
      dialog::Options options;
      options.settle = 0ms;  // a pty's line needs no settling
      options.extraPort = path.toStdString();
      qt::MainWindow window(options);
      window.show();
      window.OnConnect();
      if (!window.State().link.Connected()) {
        bench.SkipWithError(("connect failed: " + message.Text()).toStdString().c_str());
        break;
      }
      RunEventLoopFor(2s);  // the displays filled once
      const double rssBefore = StatusMiB("VmRSS:");
      const uint64_t pollsBefore = window.State().counters.Total();
      // The status line is refreshed a few times a second all along, as the operator sees it.
      if (window.StatusLine() == nullptr || !window.StatusLine()->isVisible()) {
        bench.SkipWithError("no status line in sight");
        break;
      }
      const QString statusBefore = window.StatusLine()->currentMessage();
      PaintCount largeDisplayPaints(
          window.findChild<QWidget*>(QStringLiteral("1002"), Qt::FindDirectChildrenOnly));
      PaintCount statusLinePaints(window.StatusLine());
      int largeDisplayTexts = 0;
      QObject::connect(
          window.findChild<QLineEdit*>(QStringLiteral("1002"), Qt::FindDirectChildrenOnly),
          &QLineEdit::textChanged, [&largeDisplayTexts] { ++largeDisplayTexts; });
      int statusTexts = 0;
      QObject::connect(window.StatusLine(), &QStatusBar::messageChanged,
                       [&statusTexts] { ++statusTexts; });
      const auto uiBefore = CpuTime(CLOCK_THREAD_CPUTIME_ID);
      const long wakeUpsBefore = ThreadWakeUps();
      windowCpu = CpuPercentOver(10s);
      bench.counters["cpu_percent_of_core"] = windowCpu;
      const double polls = static_cast<double>(window.State().counters.Total() - pollsBefore);
      // Each wake-up of the UI thread starts with cold caches: fewer of them per poll matter.
      bench.counters["ui_thread_wakeups_per_poll"] =
          static_cast<double>(ThreadWakeUps() - wakeUpsBefore) / std::max(polls, 1.0);
      // The UI thread's work per poll moves less with the machine's load than the share of a
      // core does: a busy machine slows the polls, and with them the window's work.
      bench.counters["ui_thread_ms_per_poll"] = ThreadCpuMsSince(uiBefore) / std::max(polls, 1.0);
      bench.counters["large_display_paints"] = largeDisplayPaints.count;
      bench.counters["status_line_paints"] = statusLinePaints.count;
      bench.counters["large_display_texts"] = largeDisplayTexts;
      bench.counters["status_line_texts"] = statusTexts;
      bench.counters["target_percent"] = 1.0;
      bench.counters["status_line_changed"] =
          window.StatusLine()->currentMessage() != statusBefore ? 1.0 : 0.0;
      bench.counters["polls"] = polls;
      bench.counters["good_polls"] = static_cast<double>(window.State().counters.good.load());
      bench.counters["rss_mib"] = StatusMiB("VmRSS:");
      bench.counters["rss_growth_mib"] = StatusMiB("VmRSS:") - rssBefore;
      bench.counters["peak_rss_mib"] = StatusMiB("VmHWM:");
      sizes = {
          window.size(),
          window.findChild<QWidget*>(QStringLiteral("1002"), Qt::FindDirectChildrenOnly)->size(),
          window.findChild<qt::PageWindow*>()->ValueEdit(1)->size(),
          window.findChild<QChartView*>()->size()};
      pollsPerSecond = polls / 10.0;
    }
    // The same run's yardstick: stock widgets showing as many polls a second.
    const auto spacing =
        std::chrono::milliseconds(std::lround(1000.0 / std::max(pollsPerSecond, 1.0)));
    bench::BarePollingDialog bare(sizes, spacing);
    bare.show();
    RunEventLoopFor(1s);  // start-up drawing done
    bare.Start();
    RunEventLoopFor(2s);  // as the window had: the displays filled once
    const double bareCpu = CpuPercentOver(10s);
    bench.counters["bare_qt_cpu_percent_of_core"] = bareCpu;
    bench.counters["ratio_over_bare_qt"] = windowCpu / bareCpu;
  }
  hub.terminate();  // SIGTERM: the simulator stops and removes its pty
  hub.waitForFinished(5000);
}
BENCHMARK(BM_WindowPollingCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The UI thread's work for one poll's display, without a hub: cycles of changing readings
// handed to the window's logic as the acquisition thread hands them, each shown and drawn
// before the next. The same work every run, so that a change of the drawing shows in it.
void BM_WindowCycleCpu(benchmark::State& bench) {
  qt::MainWindow window;
  window.show();
  RunEventLoopFor(500ms);  // shown and drawn once
  PollCycle cycle;
  cycle.shown = true;
  cycle.readings.channels = kChannelCount;
  cycle.readings.outcome = Outcome::kGood;
  int n = 0;
  const auto drawCycle = [&] {
    ++n;
    for (int i = 0; i < kChannelCount; ++i) {
      cycle.readings.values[static_cast<std::size_t>(i)] =
          static_cast<float>(10.0 * std::sin(0.1 * n + i) + 0.001 * n);
    }
    cycle.sample = cycle.readings.values[0];
    ++cycle.readings.polls;
    cycle.started = Clock::now();
    window.Logic().CycleCompleted(cycle);
    // The cycle's task, the chart's scene update, then the paint it asks for.
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents();
  };
  for (int i = 0; i < 60; ++i) drawCycle();  // the trend filled
  constexpr int kCycles = 500;
  PaintCount largeDisplayPaints(
      window.findChild<QWidget*>(QStringLiteral("1002"), Qt::FindDirectChildrenOnly));
  PaintCount chartPaints(window.findChild<QChartView*>()->viewport());
  // The least of the runs: the other work of a busy machine only ever adds to a run.
  double least = std::numeric_limits<double>::max();
  int runs = 0;
  for (auto _ : bench) {
    const auto before = CpuTime(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kCycles; ++i) drawCycle();
    least = std::min(least, ThreadCpuMsSince(before) / kCycles);
    ++runs;
  }
  bench.counters["ui_thread_ms_per_cycle"] = least;
  bench.counters["large_display_paints_per_cycle"] =
      largeDisplayPaints.count / static_cast<double>(runs * kCycles);
  bench.counters["chart_paints_per_cycle"] =
      chartPaints.count / static_cast<double>(runs * kCycles);
  // The same cycles, each after the UI thread slept as long as it does between two polls of
  // the paced hub: what this machine's caches, cold after a sleep, add to the same work.
  std::vector<double> afterSleep;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(170ms);
    const auto before = CpuTime(CLOCK_THREAD_CPUTIME_ID);
    drawCycle();
    afterSleep.push_back(ThreadCpuMsSince(before));
  }
  std::nth_element(afterSleep.begin(), afterSleep.begin() + 20, afterSleep.end());
  bench.counters["ui_thread_ms_per_cycle_after_sleep"] = afterSleep[20];
  window.Shutdown();
}
BENCHMARK(BM_WindowCycleCpu)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvix

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // takes Qt's own arguments, leaves the benchmark's
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
