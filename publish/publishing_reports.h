// Publishes every completed poll beside the displays that show it: wraps the displays handed
// to the workers. CycleCompleted runs on the acquisition thread and only formats the message
// and queues it; nothing here waits for the broker.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hub/frames.h"
#include "monitor/worker_reports.h"
#include "publish/publisher.h"

namespace tarvix::publish {

class PublishingReports final : public WorkerReports {
 public:
  // The verdicts follow `upperLimits` and `lowerLimits` as they stand at each poll.
  PublishingReports(WorkerReports& inner, Publisher& publisher, const ChannelTable& upperLimits,
                    const ChannelTable& lowerLimits)
      : inner_(inner), publisher_(publisher), upper_(upperLimits), lower_(lowerLimits) {}

  void CycleCompleted(const PollCycle& cycle) override;
  void RecordingFailed(const std::string& message) override { inner_.RecordingFailed(message); }
  void RowWritten() override { inner_.RowWritten(); }

 private:
  WorkerReports& inner_;
  Publisher& publisher_;
  const ChannelTable& upper_;
  const ChannelTable& lower_;
  uint64_t seq_ = 0;  // acquisition thread only
};

}  // namespace tarvix::publish
