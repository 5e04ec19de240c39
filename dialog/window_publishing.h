// The window's polls on the plant's broker: when a broker is set, every poll of the window's
// acquisition goes to PREFIX/poll through the publisher the command-line tool uses, with
// PREFIX/status online and offline (the will), and every part the window takes to PREFIX/part.
// The acquisition thread only formats and queues each poll's message, the UI thread each part's,
// so a broker that is slow, down or gone costs the polls and the window nothing.
// UI thread, but for the reports, which the workers call.
#pragma once

#include <optional>
#include <string>

#include "gauge/part.h"
#include "monitor/monitor_state.h"
#include "monitor/worker_reports.h"
#include "publish/broker_flags.h"
#include "publish/publisher.h"
#include "publish/publishing_reports.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

class WindowPublishing {
 public:
  // Publishes under the command line's flags when they name a broker, else under the kept
  // setting's when it does; the default prefix takes the kept address. Flags that cannot be
  // used publish nothing, and Text says why. `window` is what the workers report to besides
  // the broker, the verdicts judged by the limits of `state`.
  void Start(const publish::BrokerFlags& commandLine, const settings::StationSettings& kept,
             const MonitorState& state, WorkerReports& window);
  // What the workers are to report to: the publishing reports, or `window` itself.
  WorkerReports& Reports(WorkerReports& window);
  // The status line's part: the broker's state and counts, why the setting is refused, or
  // empty when no broker is set.
  std::string Text() const;
  // A part the window took goes to PREFIX/part, when a broker is set. UI thread.
  void PartTaken(const gauge::Part& part);
  // After the workers have been joined: the last poll is queued, "offline" goes out.
  void Stop();

 private:
  std::optional<publish::Publisher> publisher_;
  std::optional<publish::PublishingReports> reports_;
  std::string refused_;
};

}  // namespace tarvix::dialog
