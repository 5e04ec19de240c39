#include "dialog/window_publishing.h"

#include "dialog/status_line.h"
#include "publish/part_message.h"

namespace tarvix::dialog {

void WindowPublishing::Start(const publish::BrokerFlags& commandLine,
                             const settings::StationSettings& kept, const MonitorState& state,
                             WorkerReports& window) {
  const publish::BrokerFlags flags =
      !commandLine.broker.empty()
          ? commandLine
          : publish::BrokerFlags{kept.mqttBroker, kept.mqttTopic, kept.mqttUser, kept.mqttCaFile};
  if (flags.broker.empty()) return;
  if (std::string problem = publish::BrokerFlagsProblem(flags); !problem.empty()) {
    refused_ = BrokerSettingText(problem);
    return;
  }
  publisher_.emplace(publish::PublisherOptionsFor(flags, kept.address));
  reports_.emplace(window, *publisher_, state.limits);
}

WorkerReports& WindowPublishing::Reports(WorkerReports& window) {
  return reports_ ? static_cast<WorkerReports&>(*reports_) : window;
}

std::string WindowPublishing::Text() const {
  return publisher_ ? BrokerStatusText(publisher_->Status()) : refused_;
}

void WindowPublishing::PartTaken(const gauge::Part& part) {
  if (publisher_) publisher_->EnqueuePart(publish::PartMessage(part));
}

void WindowPublishing::Stop() {
  if (publisher_) publisher_->Stop();
}

}  // namespace tarvix::dialog
