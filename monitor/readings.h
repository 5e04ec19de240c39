// What the latest completed poll read: the only values that may be shown or recorded as
// readings. Handed around whole, so a row or a screen never mixes two polls.
#pragma once

#include <array>
#include <cstdint>

#include "hub/frames.h"
#include "hub/outcome.h"

namespace tarvix {

struct Readings {
  std::array<float, kChannelCount> values{};  // the table as that poll left it
  int channels = 0;                           // channels 1 to `channels` are readings
  Outcome outcome = Outcome::kNotSent;        // how that poll ended
  uint64_t polls = 0;                         // polls completed since start

  // index 0 to 59.
  bool IsReading(int index) const { return index >= 0 && index < channels; }
};

}  // namespace tarvix
