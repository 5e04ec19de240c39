// The channels' tolerance limits in force, shared by the UI thread, which changes them, and the
// workers and the window, which judge readings by them.
//
// A change lands whole: a reader takes every channel's pair as one change left them, never one
// channel's upper limit from one change and its lower from another, nor some channels from
// before a table was applied and some from after. Any thread; each call holds a small lock
// only for a copy of the table, so a worker that reads it every row never holds up the UI.
#pragma once

#include <array>
#include <mutex>

#include "hub/frames.h"

namespace tarvix {

// A channel's tolerance; both 0 means the channel has none, as in the limit boxes.
struct LimitPair {
  float upper = 0.0f;
  float lower = 0.0f;

  bool IsSet() const { return !(upper == 0.0f && lower == 0.0f); }
  bool operator==(const LimitPair&) const = default;
};
using LimitTable = std::array<LimitPair, kChannelCount>;  // index 0 to 59

class SharedLimits {
 public:
  LimitTable Table() const;
  LimitPair Channel(int index) const;  // index 0 to 59
  void SetTable(const LimitTable& limits);
  void SetChannel(int index, LimitPair limits);

 private:
  mutable std::mutex mutex_;
  LimitTable limits_{};
};

}  // namespace tarvix
