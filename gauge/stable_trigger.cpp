#include "gauge/stable_trigger.h"

#include <algorithm>
#include <cmath>

namespace tarvix::gauge {
namespace {

// Readings are floats: 25.002 minus 25.000 may come out a few millionths over 0.002. This
// slack, a tenth of the finest count (0.0001 mm), keeps a reading at the band's edge inside.
constexpr double kSlack = 0.00001;

}  // namespace

StableTrigger::StableTrigger(StableTriggerSettings settings) : settings_(settings) {}

void StableTrigger::Arm() {
  state_ = State::kTakingRest;
  rest_.reset();
  window_.clear();
}

bool StableTrigger::Stable() const {
  if (window_.empty() || window_.back().at - window_.front().at < settings_.hold) return false;
  const auto [low, high] =
      std::minmax_element(window_.begin(), window_.end(),
                          [](const Sample& a, const Sample& b) { return a.value < b.value; });
  return high->value - low->value <= settings_.band + kSlack;
}

bool StableTrigger::Feed(Clock::time_point at, std::optional<double> reading) {
  if (!reading) {
    window_.clear();
    return false;
  }
  window_.push_back({at, *reading});
  // Keep one reading at or before the start of the hold, so the window spans it whole.
  while (window_.size() > 1 && at - window_[1].at >= settings_.hold) window_.pop_front();

  const bool atRest = rest_ && std::fabs(*reading - *rest_) <= settings_.band + kSlack;
  switch (state_) {
    case State::kTakingRest:
      if (Stable()) {
        rest_ = *reading;
        state_ = State::kWaitingForPart;
      }
      return false;
    case State::kWaitingForPart:
      if (!Stable()) return false;
      if (atRest) {
        rest_ = *reading;
        return false;
      }
      state_ = State::kWaitingForRest;
      return true;
    case State::kWaitingForRest:
      if (atRest) state_ = State::kWaitingForPart;
      return false;
  }
  return false;
}

}  // namespace tarvix::gauge
