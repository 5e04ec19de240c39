#include "monitor/acquisition.h"

#include "monitor/text_format.h"

namespace tarvix {

void AcquisitionLoop(MonitorState& state, Displays& displays) {
  while (state.WaitForPolling()) {
    const auto started = std::chrono::steady_clock::now();
    const PollOutcome outcome =
        PollAllChannels(state.port, state.busAddress.load(), state.scale.load(), state.values);
    state.counters.Count(outcome);
    displays.PollCompleted(outcome, started);
    const float first = state.values[0].load(std::memory_order_relaxed);
    if (!(first > kGateThreshold)) {
      // A silent hub is polled again at once; a port that took nothing gets a rest first.
      if (outcome == PollOutcome::kNotSent && !state.RestUnlessQuit(kNotSentRest)) return;
      continue;
    }
    const int selected = state.selectedChannel.load();
    const float sample =
        state.values[static_cast<std::size_t>(selected)].load(std::memory_order_relaxed);
    displays.ShowLargeValue(FormatFixed6(sample));
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      displays.ShowChannelValue(
          (channel - 1) / kChannelsPerPage, channel,
          state.values[static_cast<std::size_t>(channel - 1)].load(std::memory_order_relaxed));
    }
    displays.PushTrendSample(sample);
    if (!state.RestUnlessQuit(kCycleRest)) return;
  }
}

}  // namespace tarvix
