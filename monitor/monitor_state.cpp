#include "monitor/monitor_state.h"

#include "monitor/acquisition.h"
#include "monitor/recorder.h"

namespace tarvix {

uint64_t PollCounters::Total() const {
  return good + timeouts + crcErrors + otherErrors;
}

void PollCounters::Count(PollOutcome outcome) {
  switch (outcome) {
    case PollOutcome::kGood:
      ++good;
      break;
    case PollOutcome::kTimeout:
      ++timeouts;
      break;
    case PollOutcome::kCrcError:
      ++crcErrors;
      break;
    default:
      ++otherErrors;
      break;
  }
}

MonitorState::MonitorState() {
  for (auto* table : {&values, &upperLimits, &lowerLimits}) {
    for (auto& entry : *table) entry.store(0.0f);
  }
}

MonitorState::~MonitorState() {
  Shutdown();
}

void MonitorState::Start(Displays& displays) {
  acquisitionThread = std::thread([this, &displays] { AcquisitionLoop(*this, displays); });
  recordThread = std::thread([this, &displays] { RecordLoop(*this, displays); });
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
    if (acquisitionThread.joinable()) acquisitionThread.join();
    if (recordThread.joinable()) recordThread.join();
  });
}

void MonitorState::StoreAndWake(std::atomic<uint8_t>& flag, uint8_t value) {
  {
    // Stored under the wait's mutex so a worker between its test and its wait cannot miss it.
    std::lock_guard lock(wakeMutex_);
    flag.store(value, std::memory_order_release);
  }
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
  wake_.wait(lock, [this] {
    return quitRequested.load(std::memory_order_acquire) ||
           (recording.load(std::memory_order_acquire) && recordFile.IsOpen());
  });
  return !quitRequested.load(std::memory_order_acquire);
}

bool MonitorState::RestUnlessQuit(std::chrono::milliseconds duration) {
  std::unique_lock lock(wakeMutex_);
  return !wake_.wait_for(lock, duration,
                         [this] { return quitRequested.load(std::memory_order_acquire) != 0; });
}

}  // namespace tarvix
