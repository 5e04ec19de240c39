// The window's polls on the plant's broker: when a broker is set, every poll of the window's
// acquisition goes to PREFIX/poll through the publisher the command-line tool uses, with
// PREFIX/status online and offline (the will), and every part the window takes to PREFIX/part.
// The acquisition thread only formats and queues each poll's message, the UI thread each part's,
// so a broker that is slow, down or gone costs the polls and the window nothing.
// UI thread, but for the reports, which the workers call.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gauge/part.h"
#include "monitor/monitor_state.h"
#include "monitor/worker_reports.h"
#include "publish/broker_flags.h"
#include "publish/publisher.h"
#include "publish/publishing_reports.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

class WindowPublishing final : private WorkerReports {
 public:
  // Publishes under the command line's flags when they name a broker, else under the kept
  // setting's when it does; the default prefix takes the kept address until FollowAddress
  // says otherwise. Flags that cannot be used publish nothing, and Text says why. `window` is
  // what the workers report to besides the broker, the verdicts judged by the limits of
  // `state`.
  void Start(const publish::BrokerFlags& commandLine, const settings::StationSettings& kept,
             const MonitorState& state, WorkerReports& window);
  // What the workers are to report to: this, when publishing, or `window` itself.
  WorkerReports& Reports(WorkerReports& window);
  // The hub's address that the polls go to now (a connect, an address command). Under the
  // default prefix a new address is a new station's topics: "offline" on the old prefix, the
  // new one's own status, and its polls numbered from 1. The old publisher stops on a thread
  // of its own; a change that comes while it stops waits for it.
  void FollowAddress(int busAddress);
  // The status line's part: the broker's state and counts, why the setting is refused, or
  // empty when no broker is set.
  std::string Text() const;
  // A part the window took goes to PREFIX/part, when a broker is set. UI thread.
  void PartTaken(const gauge::Part& part);
  // After the workers have been joined: the last poll is queued, "offline" goes out.
  void Stop();

 private:
  // A publisher and the reports that feed it, which hold it by reference.
  struct Live {
    Live(const publish::PublisherOptions& options, WorkerReports& window, const MonitorState& state)
        : publisher(options), reports(window, publisher, state.limits) {}
    publish::Publisher publisher;
    publish::PublishingReports reports;
  };

  // The workers' reports, passed on to the live publishing.
  void CycleCompleted(const PollCycle& cycle) override;
  void RecordingFailed(const std::string& message) override;
  void RowWritten() override;

  publish::BrokerFlags flags_;
  int address_ = 0;
  const MonitorState* state_ = nullptr;
  WorkerReports* window_ = nullptr;
  // Replaced on the UI thread under liveMutex_, which the acquisition thread holds while it
  // reports; the UI thread reads it without.
  std::unique_ptr<Live> live_;
  std::mutex liveMutex_;
  std::string refused_;
  std::jthread retiring_;  // the old prefix's publisher, saying "offline"
};

}  // namespace tarvix::dialog
