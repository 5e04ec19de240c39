#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "cli/commands.h"
#include "cli/stop_requests.h"
#include "monitor/acquisition.h"
#include "monitor/monitor_state.h"
#include "monitor/recorder.h"

namespace tarvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Counts rows and cycles on the worker threads; the main thread reads them for progress.
class RecordProgress final : public Displays {
 public:
  RecordProgress(MonitorState& state, StopRequests& stop, std::optional<long long> rowLimit)
      : state_(state), stop_(stop), rowLimit_(rowLimit) {}

  void RecordingFailed(const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      failure_ = message;
    }
    stop_.Wake();
  }

  void CycleCompleted(const PollCycle& cycle) override {
    std::lock_guard lock(mutex_);
    if (lastWasGood_) {
      cyclesMs_.push_back(
          std::chrono::duration<double, std::milli>(cycle.started - lastStart_).count());
    }
    lastStart_ = cycle.started;
    lastWasGood_ = cycle.readings.outcome == Outcome::kGood;
    ++polls_;
  }

  void RowWritten() override {
    const long long rows = ++rows_;
    if (rowLimit_ && rows >= *rowLimit_) {
      // Stop here, on the record thread, so no row beyond the limit is begun.
      state_.SetRecording(false);
      stop_.Wake();
    }
  }

  long long Rows() const { return rows_; }
  uint64_t Polls() const {
    std::lock_guard lock(mutex_);
    return polls_;
  }
  std::string Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  double MedianCycleMs() const {
    std::lock_guard lock(mutex_);
    if (cyclesMs_.empty()) return 0.0;
    std::vector<double> sorted = cyclesMs_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                     sorted.end());
    return sorted[sorted.size() / 2];
  }

 private:
  MonitorState& state_;
  StopRequests& stop_;
  const std::optional<long long> rowLimit_;
  std::atomic<long long> rows_{0};
  mutable std::mutex mutex_;
  uint64_t polls_ = 0;
  bool lastWasGood_ = false;
  Clock::time_point lastStart_{};
  std::vector<double> cyclesMs_;
  std::string failure_;
};

// A lost device (unplugged adapter) is tried again once a second; rows go on meanwhile.
void ReconnectIfLost(MonitorState& state, const HubFlags& flags) {
  {
    std::lock_guard lock(state.port.lock);
    if (state.port.port && state.port.port->IsConnected()) return;
  }
  std::fprintf(stderr, "\ntarvix-cli: port %s lost; reopening\n", flags.port.c_str());
  auto port = OpenHubPort(flags);
  if (!port) return;
  std::fprintf(stderr, "tarvix-cli: port %s reopened\n", flags.port.c_str());
  std::lock_guard lock(state.port.lock);
  state.port.port = std::move(port);
}

}  // namespace

int RunRecord(const HubFlags& flags, const RecordFlags& record) {
  MonitorState state;
  if (!record.limitsFile.empty()) {
    const LimitsParse parsed = ReadLimitsFile(record.limitsFile);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "tarvix-cli: %s\n", parsed.error.c_str());
      return kExitUsage;
    }
    for (const ChannelLimits& l : parsed.limits) {
      state.upperLimits[static_cast<std::size_t>(l.channel - 1)].store(l.upper);
      state.lowerLimits[static_cast<std::size_t>(l.channel - 1)].store(l.lower);
    }
  }
  if (!record.outFile.empty() && std::filesystem::exists(record.outFile)) {
    std::fprintf(stderr, "tarvix-cli: %s already exists; it is not replaced\n",
                 record.outFile.c_str());
    return kExitUsage;
  }

  StopRequests stop;  // before any thread starts

  state.port.port = OpenHubPort(flags);
  if (!state.port.port) return kExitFailed;
  state.busAddress.store(static_cast<uint8_t>(flags.address));
  state.scale.store(ScaleFor(flags.precision));
  state.SetRecordInterval(record.intervalMs);
  state.connected.store(1);

  RecordProgress progress(state, stop, record.rows);
  state.Start(progress);
  state.SetPollingEnabled(true);
  // The first row should carry readings, not the start-up zeros.
  while (progress.Polls() == 0 || state.counters.good == 0) {
    if (state.counters.Total() >= 20) break;  // record what there is; the file shows the marks
    if (stop.Wait(std::chrono::milliseconds(10)) != StopRequests::Event::kTimeout) {
      state.Shutdown();
      std::fprintf(stderr, "tarvix-cli: stopped before recording began\n");
      return kExitFailed;
    }
  }
  const RecordToggle started =
      record.outFile.empty() ? ToggleRecording(state) : StartRecordingTo(state, record.outFile);
  if (!started.recording) {
    state.Shutdown();
    std::fprintf(stderr, "tarvix-cli: %s\n", started.error.c_str());
    return kExitFailed;
  }
  std::fprintf(stderr, "tarvix-cli: recording to %s\n", started.fileName.c_str());

  const auto begin = Clock::now();
  const auto deadline = record.seconds ? begin + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(*record.seconds))
                                       : Clock::time_point::max();
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto wait = std::min<Clock::duration>(deadline - now, std::chrono::seconds(1));
    const StopRequests::Event got = stop.Wait(wait);
    if (got == StopRequests::Event::kInterrupt) break;
    if (got == StopRequests::Event::kWake &&
        (!progress.Failure().empty() || !state.recording.load())) {
      break;
    }
    std::fprintf(stderr, "\rrows %lld  polls good %llu  failed %llu", progress.Rows(),
                 static_cast<unsigned long long>(state.counters.good.load()),
                 static_cast<unsigned long long>(state.counters.Total() - state.counters.good));
    ReconnectIfLost(state, flags);
  }
  if (state.recording.load()) ToggleRecording(state);
  state.Shutdown();
  std::fprintf(stderr, "\n");

  const auto& c = state.counters;
  std::printf(
      "polls=%llu good=%llu timeouts=%llu crc_errors=%llu other_errors=%llu rows=%lld "
      "cycle_ms_median=%.3f\n",
      static_cast<unsigned long long>(c.Total()), static_cast<unsigned long long>(c.good.load()),
      static_cast<unsigned long long>(c.timeouts.load()),
      static_cast<unsigned long long>(c.crcErrors.load()),
      static_cast<unsigned long long>(c.otherErrors.load()), progress.Rows(),
      progress.MedianCycleMs());
  std::fflush(stdout);
  if (!progress.Failure().empty()) {
    std::fprintf(stderr, "tarvix-cli: %s\n", progress.Failure().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tarvix::cli
