/*
 * Runs the two workers and the waits that hold them. The setters change a gate or the interval
 * under wakeMutex_ and notify; the workers' waits test those same atomics and sleep again if
 * nothing they wait for has changed. Poll results pass separately under readingsMutex_: a poll
 * takes ReadingsEpoch as it begins, and PublishPoll drops it if ForgetReadings has run since.
 */
#include "monitor/monitor_state.h"

#include "monitor/acquisition.h"
#include "monitor/recorder.h"

namespace tarvix {

MonitorState::MonitorState() {
  for (auto& entry : values) entry.store(0.0f);
}

// A std::thread destroyed while joinable terminates the process, so the joins must have happened
// before the members go.
MonitorState::~MonitorState() {
  Shutdown();
}

void MonitorState::Start(WorkerReports& reports) {
  acquisitionThread_ = std::thread([this, &reports] { AcquisitionLoop(*this, reports); });
  recordThread_ = std::thread([this, &reports] { RecordLoop(*this, reports); });
}

void MonitorState::Shutdown() {
  std::call_once(shutdownOnce_, [this] {
    {
      std::lock_guard lock(wakeMutex_);
      pollingEnabled.store(0, std::memory_order_release);
      quitRequested.store(1, std::memory_order_release);
      recording.store(0, std::memory_order_release);
    }
    wake_.notify_all();
    recordFile.Close();  // waits for a row in progress
    if (acquisitionThread_.joinable()) acquisitionThread_.join();
    if (recordThread_.joinable()) recordThread_.join();
  });
}

Readings MonitorState::LatestReadings() const {
  std::lock_guard lock(readingsMutex_);
  return latest_;
}

void MonitorState::ForgetReadings() {
  std::lock_guard lock(readingsMutex_);
  ++readingsEpoch_;
  // Zero channels makes IsReading false for every index; the old values and the poll count stay.
  latest_.channels = 0;
}

uint64_t MonitorState::ReadingsEpoch() const {
  std::lock_guard lock(readingsMutex_);
  return readingsEpoch_;
}

std::optional<Readings> MonitorState::PublishPoll(uint64_t epoch, const PollResult& result) {
  std::lock_guard lock(readingsMutex_);
  if (epoch != readingsEpoch_) return std::nullopt;
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    latest_.values[i] = values[i].load(std::memory_order_relaxed);
  }
  // A failed poll still becomes the latest and is counted, but with no channel that counts as a
  // reading.
  latest_.channels = result.outcome == Outcome::kGood ? result.channels : 0;
  latest_.outcome = result.outcome;
  ++latest_.polls;
  return latest_;
}

void MonitorState::StoreAndWake(std::atomic<uint8_t>& flag, uint8_t value) {
  {
    // Stored under the wait's mutex so a worker between its test and its wait cannot miss it.
    std::lock_guard lock(wakeMutex_);
    flag.store(value, std::memory_order_release);
  }
  // Both workers sleep on this one condition with different tests, so waking just one could pick
  // the wrong thread.
  wake_.notify_all();
}

void MonitorState::SetPollingEnabled(bool enabled) {
  StoreAndWake(pollingEnabled, enabled);
}

bool MonitorState::Exchange(bool enabled) {
  const bool was = pollingEnabled.load(std::memory_order_acquire) != 0;
  SetPollingEnabled(enabled);
  return was;
}

void MonitorState::SetRecording(bool on) {
  StoreAndWake(recording, on);
}

void MonitorState::SetRecordInterval(int32_t ms) {
  {
    std::lock_guard lock(wakeMutex_);
    recordIntervalMs.store(ms);
  }
  wake_.notify_all();
}

bool MonitorState::WaitForPolling() {
  std::unique_lock lock(wakeMutex_);
  wake_.wait(lock, [this] {
    return quitRequested.load(std::memory_order_acquire) ||
           pollingEnabled.load(std::memory_order_acquire);
  });
  return !quitRequested.load(std::memory_order_acquire);
}

bool MonitorState::WaitForRecording() {
  std::unique_lock lock(wakeMutex_);
  // Opening a file notifies nobody, so the file must be open before SetRecording(true) for that
  // call to start the worker.
  wake_.wait(lock, [this] {
    return quitRequested.load(std::memory_order_acquire) ||
           (recording.load(std::memory_order_acquire) && recordFile.IsOpen());
  });
  return !quitRequested.load(std::memory_order_acquire);
}

bool MonitorState::RestUnlessQuit(std::chrono::milliseconds duration) {
  std::unique_lock lock(wakeMutex_);
  // wait_for returns the test's value, so a full sleep gives true; other wakes do not shorten it.
  return !wake_.wait_for(lock, duration,
                         [this] { return quitRequested.load(std::memory_order_acquire) != 0; });
}

bool MonitorState::WaitRecordInterval(std::chrono::steady_clock::time_point& rowDue) {
  std::unique_lock lock(wakeMutex_);
  for (;;) {
    if (quitRequested.load(std::memory_order_acquire)) return false;
    // Read under the lock that SetRecordInterval stores under, so no change slips in between
    // this reading and the wait below.
    const auto nextDue = rowDue + std::chrono::milliseconds(recordIntervalMs.load());
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextDue) {
      // Advances from the due time, not from now, so delays do not add up: with rowDue 1000 ms and
      // interval 200, a wake at 1230 sets 1200 and the next row is due at 1400. Rows missed in a
      // long stall come due at once, one after another.
      rowDue = nextDue;
      return true;
    }
    wake_.wait_until(lock, nextDue);
  }
}

int MonitorState::RunningWorkers() const {
  return int{acquisitionThread_.joinable()} + int{recordThread_.joinable()};
}

MonitorState::WorkerHandles MonitorState::NativeWorkerHandles() {
  return {acquisitionThread_.native_handle(), recordThread_.native_handle()};
}

}  // namespace tarvix
