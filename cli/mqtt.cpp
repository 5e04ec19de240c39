/*
 * Runs polling and publishing side by side until a poll limit, a deadline, a publisher-independent
 * stop request or an interrupt ends them. Worker threads report finished cycles to
 * PublishingReports, which is built around PollLimit and the publisher, while the main thread
 * sleeps on the stop requests and turns the publisher's status into progress lines. The end has a
 * fixed order: the reopening attempt, the workers, then the publisher, whose final status feeds
 * the last note, the summary and the exit code.
 */
#include "cli/mqtt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "cli/progress_lines.h"
#include "monitor/monitor_state.h"
#include "publish/publishing_reports.h"

namespace tarvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the polls on the acquisition thread and ends polling after the last one asked for.
class PollLimit final : public WorkerReports {
 public:
  PollLimit(MonitorState& state, StopRequests& stop, std::optional<long long> limit)
      : state_(state), stop_(stop), limit_(limit) {}

  // The count is atomic because the main thread reads it through Done(). With a limit of 3, the
  // third call sees 3 >= 3 and switches polling off.
  void CycleCompleted(const PollCycle&) override {
    const long long polls = ++polls_;
    if (limit_ && polls >= *limit_) {
      // Here, before the acquisition loop turns, so no poll beyond the limit is begun.
      state_.SetPollingEnabled(false);
      // Ends the main thread's wait at once; otherwise it would see Done() only when its wait of
      // up to a second ran out.
      stop_.Wake();
    }
  }
  void RecordingFailed(const std::string&) override {}

  // Without a limit this stays false, so the deadline or a stop has to end the run.
  bool Done() const { return limit_ && polls_.load() >= *limit_; }

 private:
  MonitorState& state_;
  StopRequests& stop_;
  const std::optional<long long> limit_;
  std::atomic<long long> polls_{0};
};

}  // namespace

std::optional<std::string> BrokerProgress::News(const publish::PublisherStatus& status) {
  using publish::BrokerState;
  // Attempts count only while the broker is away: going from attempt 1 to 2 for the same reason is
  // a fresh note, but a changed number in another state is not.
  const bool changed = status.state != state_ || status.reason != reason_ ||
                       (status.state == BrokerState::kAway && status.attempts != attempts_);
  state_ = status.state;
  reason_ = status.reason;
  attempts_ = status.attempts;
  if (!changed) return std::nullopt;
  switch (status.state) {
    case BrokerState::kOnline:
      return "broker online";
    case BrokerState::kAway:
      return "broker away: " + status.reason + " (attempt " + std::to_string(status.attempts) +
             "; trying again)";
    case BrokerState::kStopped:
      // A stop with an empty reason stays silent. The explicit optional gives both branches a type
      // that nullopt converts to.
      return status.reason.empty()
                 ? std::nullopt
                 : std::optional<std::string>("broker never reached at the end: " + status.reason);
    case BrokerState::kConnecting:
      break;
  }
  return std::nullopt;
}

std::string BrokerProgress::Counts(const publish::PublisherStatus& status) {
  return publish::DescribeStatus(status);
}

int RunPublish(const HubFlags& flags, StopRequests& stop, const MqttFlags& mqtt,
               const PublishFlags& run) {
  MonitorState state;
  int status = kExitOk;
  state.port.port = OpenSettledPort(flags, stop, status);
  if (!state.port.port) return status;
  state.busAddress.store(static_cast<uint8_t>(flags.address));
  state.scale.store(ScaleFor(flags.precision));
  state.link.Opened();

  publish::Publisher publisher(publish::PublisherOptionsFor(mqtt, flags.address));
  PollLimit limit(state, stop, run.polls);
  publish::PublishingReports publishing(limit, publisher, state.limits);
  // No return lies between here and Shutdown(): the objects the workers report to are declared
  // after state, so they are destroyed before it.
  state.Start(publishing);
  const auto deadline = run.seconds
                            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(*run.seconds))
                            : Clock::time_point::max();
  state.SetPollingEnabled(true);

  BrokerProgress broker;
  ProgressLines lines;
  Reopening reopening;
  bool stopped = false;
  while (!limit.Done()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    // With 2.5 s left this waits one second, with 0.4 s left only 0.4 s, so the deadline is not
    // overslept. The check above keeps the wait positive.
    const StopRequests::Event got =
        stop.Wait(std::min<Clock::duration>(deadline - now, std::chrono::seconds(1)));
    const publish::PublisherStatus s = publisher.Status();
    if (const auto news = broker.News(s)) lines.Note(*news);
    if (got == StopRequests::Event::kInterrupt) {
      stopped = true;
      break;
    }
    if (got == StopRequests::Event::kTimeout)
      lines.Counts(-1, state.counters, BrokerProgress::Counts(s));
    if (reopening.IfLost(state, flags, stop, lines) == StopRequests::Event::kInterrupt) {
      stopped = true;
      break;
    }
  }
  reopening.Abandon();
  state.Shutdown();  // the last poll is queued before the publisher stops
  publisher.Stop();
  // Read again after the stop, so that the summary has the final sent and dropped numbers.
  const publish::PublisherStatus s = publisher.Status();
  if (const auto news = broker.News(s)) lines.Note(*news);
  lines.End();

  const auto& c = state.counters;
  PrintPollCounts(c);
  std::printf(" sent=%llu dropped=%llu\n", static_cast<unsigned long long>(s.sent),
              static_cast<unsigned long long>(s.dropped));
  const bool printed = WroteStandardOutput("the summary");
  // An interrupt has its own exit code only when no poll was counted; after that, the run is
  // judged by its results like one that ended by itself.
  if (stopped && c.Total() == 0) return kExitStopped;
  if (c.good == 0) {
    std::fprintf(stderr, "tarvix-cli: not one poll was good\n");
    return kExitFailed;
  }
  // Publishing is this command's whole work: polls that reached no broker are no success.
  if (s.sent == 0) {
    std::fprintf(stderr, "tarvix-cli: not one message reached the broker\n");
    return kExitFailed;
  }
  return printed ? kExitOk : kExitOutput;
}

}  // namespace tarvix::cli
