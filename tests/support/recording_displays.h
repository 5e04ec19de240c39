// A Displays that keeps what the workers reported, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/displays.h"

namespace tarvix::testing {

// Gathers the workers' reports by kind in lists that only grow, so a test can wait for a state and
// then check values and their order. Every report goes through Add, which changes the data under
// `mutex` and then wakes the tests in WaitFor. The fields are public: outside a WaitFor predicate,
// a test must lock `mutex` to read them while workers still report.
class RecordingDisplays final : public Displays {
 public:
  struct ChannelCall {
    int page;
    int channel;
    float value;
  };

  void ShowLargeValue(const std::string& text) override {
    Add([&] { large.push_back(text); });
  }
  void ShowChannelValue(int page, int channel, float value) override {
    Add([&] { channels.push_back({page, channel, value}); });
  }
  void PushTrendSample(float sample) override {
    Add([&] { trend.push_back(sample); });
  }
  void RecordingFailed(const std::string& message) override {
    Add([&] { failures.push_back(message); });
  }
  void PollCompleted(PollOutcome outcome, std::chrono::steady_clock::time_point) override {
    Add([&] { outcomes.push_back(outcome); });
  }
  void RowWritten() override {
    Add([&] { ++rows; });
  }

  // Waits (generously) until `done` holds; returns whether it did.
  template <typename Predicate>
  bool WaitFor(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    // `done` runs with `mutex` held, so it must not lock it again. It is checked before the first
    // wait, so earlier reports count.
    return changed.wait_for(lock, timeout, [&] { return done(*this); });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> large;
  std::vector<ChannelCall> channels;
  std::vector<float> trend;
  std::vector<std::string> failures;
  std::vector<PollOutcome> outcomes;
  int rows = 0;

 private:
  template <typename F>
  void Add(F&& f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    // Notified after the lock is released, so a woken waiter need not block on it.
    changed.notify_all();
  }
};

}  // namespace tarvix::testing
