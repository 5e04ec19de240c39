// The acquisition thread: polls the hub while polling is enabled and shows every good cycle.
#pragma once

#include <chrono>

#include "monitor/displays.h"
#include "monitor/monitor_state.h"

namespace tarvix {

// A channel-1 reading at or below this fails the gate (the time-out mark among them).
inline constexpr float kGateThreshold = -50.0f;
inline constexpr std::chrono::milliseconds kCycleRest{100};
// After a poll that could not be sent: about one poll budget, so a dead port costs no CPU.
inline constexpr std::chrono::milliseconds kNotSentRest{100};

void AcquisitionLoop(MonitorState& state, Displays& displays);

}  // namespace tarvix
