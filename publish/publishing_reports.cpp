/*
 * Hands each completed poll to the wrapped displays first, then queues it as a message for the
 * broker.
 */
#include "publish/publishing_reports.h"

#include <chrono>

#include "publish/poll_message.h"

namespace tarvix::publish {

void PublishingReports::CycleCompleted(const PollCycle& cycle) {
  // Taken before the displays run, so that their time does not shift the message's.
  const auto completed = std::chrono::system_clock::now();
  inner_.CycleCompleted(cycle);
  publisher_.Enqueue(PollMessage(completed, ++seq_, cycle.readings, limits_.Table()));
}

}  // namespace tarvix::publish
