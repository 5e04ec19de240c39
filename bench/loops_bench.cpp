// The workers' CPU and the record's pace, measured on the worker threads themselves.
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <unistd.h>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "hub/serial_port.h"
#include "monitor/acquisition.h"
#include "monitor/recorder.h"
#include "sim/hub_simulator.h"
#include "worker_cpu.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class RowTimes final : public WorkerReports {
 public:
  void CycleCompleted(const PollCycle&) override {}
  void RecordingFailed(const std::string&) override {}
  void RowWritten() override {
    std::lock_guard lock(mutex);
    times.push_back(Clock::now());
  }
  std::mutex mutex;
  std::vector<Clock::time_point> times;
};

std::size_t RowCount(RowTimes& rows) {
  std::lock_guard lock(rows.mutex);
  return rows.times.size();
}

fs::path ScratchDir() {
  const fs::path dir = fs::temp_directory_path() / ("tarvix-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

// The two workers' CPU over a stretch of wall time, in percent of one core, printed beside
// the target: each worker's share and their sum.
class WorkerCpuMeter {
 public:
  explicit WorkerCpuMeter(MonitorState& state)
      : handles_(state.NativeWorkerHandles()),
        acquisition_(bench::ThreadCpuTime(handles_.acquisition)),
        record_(bench::ThreadCpuTime(handles_.record)) {}

  // Call before the workers are joined.
  void Report(benchmark::State& bench, double targetPercent) const {
    const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
    const auto percent = [wall](std::chrono::nanoseconds used) {
      return 100.0 * std::chrono::duration<double>(used).count() / wall;
    };
    const double acquisition = percent(bench::ThreadCpuTime(handles_.acquisition) - acquisition_);
    const double record = percent(bench::ThreadCpuTime(handles_.record) - record_);
    bench.counters["cpu_percent_of_core"] = acquisition + record;
    bench.counters["target_percent"] = targetPercent;
    bench.counters["acquisition_percent"] = acquisition;
    bench.counters["record_percent"] = record;
  }

 private:
  MonitorState::WorkerHandles handles_;
  std::chrono::nanoseconds acquisition_;
  std::chrono::nanoseconds record_;
  Clock::time_point start_ = Clock::now();
};

// Both workers running: polling the hub and recording every `intervalMs` into `dir`.
void PollAndRecord(MonitorState& state, WorkerReports& reports, sim::HubSimulator& hub,
                   int32_t intervalMs, const fs::path& dir) {
  state.port.port =
      std::make_unique<SerialPort>(hub.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
  state.busAddress = 128;
  state.SetRecordInterval(intervalMs);
  state.Start(reports);
  state.SetPollingEnabled(true);
  ToggleRecording(state, dir.string());
}

void BM_IdleWorkersCpu(benchmark::State& bench) {
  for (auto _ : bench) {
    RowTimes reports;
    MonitorState state;
    state.Start(reports);
    const WorkerCpuMeter meter(state);
    std::this_thread::sleep_for(10s);
    meter.Report(bench, 0.5);
    state.Shutdown();
  }
}
BENCHMARK(BM_IdleWorkersCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PollingAndRecordingCpu(benchmark::State& bench) {
  sim::HubSimulator hub({.pace = true});
  std::string error;
  if (!hub.Start(&error)) {
    bench.SkipWithError(error.c_str());
    return;
  }
  const fs::path dir = ScratchDir();
  for (auto _ : bench) {
    RowTimes reports;
    MonitorState state;
    PollAndRecord(state, reports, hub, 10, dir);
    const WorkerCpuMeter meter(state);
    std::this_thread::sleep_for(10s);
    meter.Report(bench, 0.3);
    bench.counters["polls"] = static_cast<double>(state.counters.Total());
    bench.counters["rows"] = static_cast<double>(RowCount(reports));
    state.Shutdown();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_PollingAndRecordingCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The hub vanishes under a running record: the workers must not spin on the dead port.
void BM_LostDeviceCpu(benchmark::State& bench) {
  const fs::path dir = ScratchDir();
  for (auto _ : bench) {
    sim::HubSimulator hub({});
    std::string error;
    if (!hub.Start(&error)) {
      bench.SkipWithError(error.c_str());
      return;
    }
    RowTimes reports;
    MonitorState state;
    PollAndRecord(state, reports, hub, 200, dir);
    std::this_thread::sleep_for(500ms);
    hub.Stop();
    std::this_thread::sleep_for(500ms);
    const std::size_t rowsBefore = RowCount(reports);
    const WorkerCpuMeter meter(state);
    std::this_thread::sleep_for(10s);
    meter.Report(bench, 0.2);
    bench.counters["port_lost"] = state.port.port->IsConnected() ? 0 : 1;
    bench.counters["rows_while_lost"] = static_cast<double>(RowCount(reports) - rowsBefore);
    state.Shutdown();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LostDeviceCpu)->Iterations(1)->Unit(benchmark::kSecond);

// What a thread that does nothing but wake every 10 ms costs on this machine: the floor under
// recording every 10 ms, before a row is formatted or written.
void BM_TenMillisecondWakesCpu(benchmark::State& bench) {
  for (auto _ : bench) {
    const auto cpuBefore = bench::CurrentThreadCpuTime();
    const auto start = Clock::now();
    for (auto due = start + 10ms; due < start + 10s; due += 10ms)
      std::this_thread::sleep_until(due);
    const auto used = bench::CurrentThreadCpuTime() - cpuBefore;
    bench.counters["cpu_percent_of_core"] =
        100.0 * std::chrono::duration<double>(used).count() /
        std::chrono::duration<double>(Clock::now() - start).count();
  }
}
BENCHMARK(BM_TenMillisecondWakesCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The times between one wake-up and the next longer than 2 ms: at 1 ms, a row missed.
long GapsOver2ms(const std::vector<Clock::time_point>& times) {
  long gaps = 0;
  for (std::size_t i = 1; i < times.size(); ++i) gaps += times[i] - times[i - 1] > 2ms ? 1 : 0;
  return gaps;
}

// The reference for the record's gaps: a thread that only sleeps until each millisecond is due,
// asking for no timer slack, as the record thread does. Its late wake-ups are the machine's.
class BareWaker {
 public:
  BareWaker()
      : thread_([this](std::stop_token stop) {
          (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
          for (auto due = Clock::now() + 1ms; !stop.stop_requested(); due += 1ms) {
            std::this_thread::sleep_until(due);
            times_.push_back(Clock::now());
          }
        }) {}

  // Stops the thread: the times are its own until then.
  std::vector<Clock::time_point> Stop() {
    thread_.request_stop();
    thread_.join();
    return std::move(times_);
  }

 private:
  std::vector<Clock::time_point> times_;
  std::jthread thread_;
};

// Rows per second at an interval, beside the rate the interval asks for; at 1 ms also the
// gaps between rows longer than 2 ms (a row missed) over a minute, the span the target names,
// beside a bare thread's late wake-ups in the same minute.
void BM_RecordPace(benchmark::State& bench) {
  const int interval = static_cast<int>(bench.range(0));
  const fs::path dir = ScratchDir();
  for (auto _ : bench) {
    RowTimes reports;
    MonitorState state;
    state.SetRecordInterval(interval);
    state.Start(reports);
    std::optional<BareWaker> bare;
    if (interval == 1) bare.emplace();
    ToggleRecording(state, dir.string());
    std::this_thread::sleep_for(interval == 1 ? 60s : 10s);
    state.Shutdown();
    const std::vector<Clock::time_point> bareTimes =
        bare ? bare->Stop() : std::vector<Clock::time_point>{};
    std::vector<double> periods;
    for (std::size_t i = 1; i < reports.times.size(); ++i) {
      periods.push_back(
          std::chrono::duration<double, std::milli>(reports.times[i] - reports.times[i - 1])
              .count());
    }
    std::sort(periods.begin(), periods.end());
    const double span =
        std::chrono::duration<double>(reports.times.back() - reports.times.front()).count();
    bench.counters["rows_per_second"] = static_cast<double>(reports.times.size() - 1) / span;
    bench.counters["median_period_ms"] = periods[periods.size() / 2];
    if (interval == 1) {
      bench.counters["target_rows_per_second_min"] = 990;
      bench.counters["gaps_over_2ms"] = static_cast<double>(GapsOver2ms(reports.times));
      bench.counters["target_gaps_over_2ms_max"] = 0;
      bench.counters["bare_waker_gaps_over_2ms"] = static_cast<double>(GapsOver2ms(bareTimes));
    } else {
      bench.counters["target_rows_per_second"] = 1000.0 / interval;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_RecordPace)->Arg(1)->Arg(10)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FormatAndWriteRow(benchmark::State& bench) {
  const fs::path dir = ScratchDir();
  MonitorState state;
  Readings readings;
  for (int i = 0; i < kChannelCount; ++i) readings.values[static_cast<std::size_t>(i)] = i * 0.37f;
  readings.channels = kChannelCount;
  RecordFile file;
  const auto created = file.CreateUnique(dir.string(), "row-bench");
  std::tm now{};
  const std::time_t t = std::time(nullptr);
  localtime_r(&t, &now);
  for (auto _ : bench) {
    auto written = file.WriteRow(FormatRecordRow(now, readings, state.limits.Table()));
    benchmark::DoNotOptimize(written);
  }
  file.Close();
  fs::remove_all(dir);
}
BENCHMARK(BM_FormatAndWriteRow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvix
