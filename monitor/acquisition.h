// The acquisition thread: polls the hub while polling is enabled and reports every poll.
#pragma once

#include <chrono>

#include "monitor/monitor_state.h"
#include "monitor/worker_reports.h"

namespace tarvix {

// After every poll but a time-out: the hub's pace, and a dead port or a faulty hub costs
// neither CPU nor the shared line's time.
inline constexpr std::chrono::milliseconds kCycleRest{100};

void AcquisitionLoop(MonitorState& state, WorkerReports& reports);

}  // namespace tarvix
