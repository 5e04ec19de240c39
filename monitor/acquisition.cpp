#include "monitor/acquisition.h"

namespace tarvix {

void AcquisitionLoop(MonitorState& state, WorkerReports& reports) {
  while (state.WaitForPolling()) {
    const auto started = std::chrono::steady_clock::now();
    const uint64_t epoch = state.ReadingsEpoch();
    const uint64_t generation = state.link.Generation();
    const PollResult result =
        PollAllChannels(state.port, state.busAddress.load(), state.scale.load(), state.values);
    state.counters.Count(result.outcome);
    // Before the report: whoever it wakes finds the link as this poll left it.
    state.link.PollEnded(generation, result.outcome);
    if (const std::optional<Readings> readings = state.PublishPoll(epoch, result)) {
      PollCycle cycle;
      cycle.readings = *readings;
      cycle.started = started;
      cycle.selectedChannel = state.selectedChannel.load();
      cycle.sample = readings->values[static_cast<std::size_t>(cycle.selectedChannel)];
      // The outcome alone says whether the values are readings: any value of a good poll,
      // however far below zero, is one.
      cycle.shown = result.outcome == Outcome::kGood;
      reports.CycleCompleted(cycle);
    }
    // A time-out has already waited its budget: a silent hub is asked again at once. Every
    // other poll rests, so a hub that answers at once with faults is not flooded either.
    if (result.outcome != Outcome::kTimeout && !state.RestUnlessQuit(kCycleRest)) return;
  }
}

}  // namespace tarvix
