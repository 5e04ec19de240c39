// State shared by the UI thread and the two workers (acquisition and record).
//
// Every member has one writing thread. The gates are atomic bytes stored with release and
// loaded with acquire; the settings the workers read while the UI thread may change them are
// atomics read whole, and the limits a table read whole (monitor/limits.h). The setters below also
// wake the workers, which block while their gate is closed instead of re-testing it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "hub/frames.h"
#include "hub/transactions.h"
#include "monitor/limits.h"
#include "monitor/link.h"
#include "monitor/readings.h"
#include "monitor/record_file.h"
#include "monitor/worker_reports.h"

namespace tarvix {

inline constexpr float kDefaultScale = 0.001f;
inline constexpr float kFineScale = 0.0001f;
inline constexpr int32_t kDefaultRecordIntervalMs = 200;
inline constexpr int32_t kMinRecordIntervalMs = 1;
inline constexpr int32_t kMaxRecordIntervalMs = 360000000;

// Outcomes of the polls so far, for progress lines and summaries.
using PollCounters = OutcomeCounts<std::atomic<uint64_t>>;

class MonitorState final : public PollingGate {
 public:
  MonitorState();
  ~MonitorState();  // runs Shutdown() if the owner did not
  MonitorState(const MonitorState&) = delete;
  MonitorState& operator=(const MonitorState&) = delete;

  // Starts the acquisition and record threads; both idle behind closed gates. `reports`
  // must outlive Shutdown().
  void Start(WorkerReports& reports);
  // Polling off and quit together, recording off, file closed, both threads joined. Runs once;
  // later calls return at once.
  void Shutdown();

  // Gate setters for the UI thread: store, then wake the worker.
  void SetPollingEnabled(bool enabled);
  bool Exchange(bool enabled) override;  // PollingGate, for the hub commands
  void SetRecording(bool on);
  void SetRecordInterval(int32_t ms);

  // Worker waits. Each returns false once quit is requested.
  bool WaitForPolling();
  bool WaitForRecording();
  // Sleeps up to `duration`; returns false at once when quit is requested.
  bool RestUnlessQuit(std::chrono::milliseconds duration);
  // Record thread: waits until the next row is due, `recordIntervalMs` after `rowDue` (when the
  // row just written was due), and moves `rowDue` on to it. A new interval applies to the wait
  // under way at once: one already run out ends it. Returns false when quit is requested.
  bool WaitRecordInterval(std::chrono::steady_clock::time_point& rowDue);

  // How many of the two workers run: 2 from Start until Shutdown has joined them, then 0.
  int RunningWorkers() const;
  // The workers' native handles, for measuring them; valid while they run.
  struct WorkerHandles {
    std::thread::native_handle_type acquisition;
    std::thread::native_handle_type record;
  };
  WorkerHandles NativeWorkerHandles();

  // The latest completed poll as one snapshot; any thread.
  Readings LatestReadings() const;
  // UI thread, at connect: nothing counts as read until a poll on the new connection is good.
  void ForgetReadings();
  // Acquisition thread: the epoch to pass to PublishPoll for a poll about to begin.
  uint64_t ReadingsEpoch() const;
  // Acquisition thread: makes a finished poll the latest, from `values` as it left them.
  // Empty when ForgetReadings ran since the poll began: it belongs to an earlier connection.
  std::optional<Readings> PublishPoll(uint64_t epoch, const PollResult& result);

  ChannelTable values;
  SharedLimits limits;
  std::atomic<int32_t> selectedChannel{0};
  std::atomic<float> scale{kDefaultScale};
  std::atomic<int32_t> recordIntervalMs{kDefaultRecordIntervalMs};
  std::atomic<uint8_t> pollingEnabled{0};
  std::atomic<uint8_t> quitRequested{0};
  std::atomic<uint8_t> recording{0};
  std::atomic<uint8_t> busAddress{0};
  int32_t baudRate = 0;         // UI thread only
  int32_t paritySelection = 0;  // UI thread only
  SharedPort port;
  Link link{port};
  RecordFile recordFile;
  PollCounters counters;

 private:
  void StoreAndWake(std::atomic<uint8_t>& flag, uint8_t value);

  mutable std::mutex readingsMutex_;
  Readings latest_;
  uint64_t readingsEpoch_ = 0;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::once_flag shutdownOnce_;
  std::thread acquisitionThread_;
  std::thread recordThread_;
};

}  // namespace tarvix
