// When a lost port is tried again: a pause that grows from kFirstReopenPause to
// kLongestReopenPause while the device stays away, so that a gateway that is down is not asked
// every second for minutes, and one that comes back is found within a few seconds.
//
// One thread's alone (the one that opens ports).
#pragma once

#include <algorithm>
#include <chrono>

namespace tarvix {

inline constexpr std::chrono::seconds kFirstReopenPause{1};
inline constexpr std::chrono::seconds kLongestReopenPause{4};

class ReopenPause {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether an attempt may begin now: at once after a loss, then once each pause is over.
  bool Due(Clock::time_point now) const { return now >= nextTry_; }
  // An attempt failed at `now`: the next waits a pause, and the one after a longer one.
  void Failed(Clock::time_point now) {
    nextTry_ = now + pause_;
    pause_ = std::min<std::chrono::seconds>(pause_ * 2, kLongestReopenPause);
  }
  // The port is back, or no longer wanted: the next loss begins afresh.
  void Reset() { *this = ReopenPause{}; }

 private:
  std::chrono::seconds pause_ = kFirstReopenPause;
  Clock::time_point nextTry_{};
};

}  // namespace tarvix
