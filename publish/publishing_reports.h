// Publishes every completed poll beside the displays that show it: wraps the displays handed
// to the workers. CycleCompleted runs on the acquisition thread and only formats the message
// and queues it; nothing here waits for the broker.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "monitor/limits.h"
#include "monitor/worker_reports.h"
#include "publish/publisher.h"

namespace tarvix::publish {

class PublishingReports final : public WorkerReports {
 public:
  // The verdicts follow `limits` as they stand at each poll.
  PublishingReports(WorkerReports& inner, Publisher& publisher, const SharedLimits& limits)
      : inner_(inner), publisher_(publisher), limits_(limits) {}

  void CycleCompleted(const PollCycle& cycle) override;
  void RecordingFailed(const std::string& message) override { inner_.RecordingFailed(message); }
  void RowWritten() override { inner_.RowWritten(); }

 private:
  WorkerReports& inner_;
  Publisher& publisher_;
  const SharedLimits& limits_;
  uint64_t seq_ = 0;  // acquisition thread only
};

}  // namespace tarvix::publish
