#include "dialog/window_publishing.h"

#include <utility>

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
  flags_ = flags;
  address_ = kept.address;
  state_ = &state;
  window_ = &window;
  live_ = std::make_unique<Live>(publish::PublisherOptionsFor(flags_, address_), window, state);
}

WorkerReports& WindowPublishing::Reports(WorkerReports& window) {
  return live_ ? static_cast<WorkerReports&>(*this) : window;
}

void WindowPublishing::FollowAddress(int busAddress) {
  if (!live_ || busAddress == address_) return;
  address_ = busAddress;
  // A prefix of the operator's own names the station whatever its address.
  if (!flags_.topic.empty()) return;
  auto next =
      std::make_unique<Live>(publish::PublisherOptionsFor(flags_, address_), *window_, *state_);
  {
    std::lock_guard lock(liveMutex_);
    std::swap(live_, next);
  }
  // Outside the lock and off this thread: the polls go on to the new prefix, and the window
  // goes on drawing, while the old one says "offline" to a broker that may be slow to take it.
  // A stop still under way from the change before is waited for first.
  retiring_ = std::jthread([old = std::move(next)] { old->publisher.Stop(); });
}

std::string WindowPublishing::Text() const {
  return live_ ? BrokerStatusText(live_->publisher.Status()) : refused_;
}

void WindowPublishing::PartTaken(const gauge::Part& part) {
  if (live_) live_->publisher.EnqueuePart(publish::PartMessage(part));
}

void WindowPublishing::Stop() {
  if (retiring_.joinable()) retiring_.join();
  if (live_) live_->publisher.Stop();
}

void WindowPublishing::CycleCompleted(const PollCycle& cycle) {
  std::lock_guard lock(liveMutex_);
  live_->reports.CycleCompleted(cycle);
}

void WindowPublishing::RecordingFailed(const std::string& message) {
  window_->RecordingFailed(message);
}

void WindowPublishing::RowWritten() {
  window_->RowWritten();
}

}  // namespace tarvix::dialog
