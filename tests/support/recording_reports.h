// A WorkerReports that keeps what the workers reported, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/worker_reports.h"

namespace tarvix::testing {

class RecordingReports final : public WorkerReports {
 public:
  void CycleCompleted(const PollCycle& cycle) override {
    Add([&] {
      cycles.push_back(cycle);
      outcomes.push_back(cycle.readings.outcome);
      if (cycle.HasTrendSample()) trend.push_back(cycle.sample);
    });
  }
  void RecordingFailed(const std::string& message) override {
    Add([&] { failures.push_back(message); });
  }
  void RowWritten() override {
    Add([&] {
      ++rows;
      rowTimes.push_back(std::chrono::steady_clock::now());
    });
  }

  // Waits (generously) until `done` holds; returns whether it did.
  template <typename Predicate>
  bool WaitFor(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return done(*this); });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PollCycle> cycles;
  std::vector<Outcome> outcomes;
  std::vector<float> trend;  // the cycles' trend samples
  std::vector<std::string> failures;
  int rows = 0;
  std::vector<std::chrono::steady_clock::time_point> rowTimes;  // when each row was written

 private:
  template <typename F>
  void Add(F&& f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }
};

}  // namespace tarvix::testing
