// The automatic trigger: a part is taken when the selected channel's reading holds still away
// from the rest position. A pure state machine fed one poll at a time; one thread at a time.
//
// A reading is stable when every reading of the last `hold` lies within `band` of each other
// (highest minus lowest), and the readings reach back at least `hold`. Once armed, the first
// stable reading is the rest position: the fixture with no part in. A stable reading outside
// the band of the rest position is a part; the trigger then waits until a reading is back
// within the band of the rest, so one part gives one capture. While no part is in, a stable
// reading within the band of the rest becomes the rest, so a probe that creeps (warming up)
// carries its rest along and never passes for a part; a part goes in far faster than that.
// A poll that brings no live reading (failed, or without the channel) breaks the stillness:
// stability starts again from the next live reading.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace tarvix::gauge {

struct StableTriggerSettings {
  double band = 0.002;  // mm
  std::chrono::milliseconds hold{300};
};

class StableTrigger {
 public:
  using Clock = std::chrono::steady_clock;

  enum class State {
    kTakingRest,      // armed, waiting for a stable reading to take as the rest position
    kWaitingForPart,  // at rest
    kWaitingForRest,  // a part was taken; waiting for the reading to go back to rest
  };

  explicit StableTrigger(StableTriggerSettings settings = {});

  // One poll: when it ended, and the channel's reading, or nullopt when it brought none.
  // True when a part is to be taken from this very poll. Times never go back.
  bool Feed(Clock::time_point at, std::optional<double> reading);
  // Forgets the rest position and takes it afresh.
  void Arm();

  State CurrentState() const { return state_; }
  std::optional<double> Rest() const { return rest_; }

 private:
  struct Sample {
    Clock::time_point at;
    double value;
  };
  bool Stable() const;

  StableTriggerSettings settings_;
  State state_ = State::kTakingRest;
  std::optional<double> rest_;
  // The readings of the last hold, and the one before them that opens the window.
  std::deque<Sample> window_;
};

}  // namespace tarvix::gauge
