#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/cycle_median.h"
#include "cli/mqtt.h"
#include "cli/progress_lines.h"
#include "cli/stop_requests.h"
#include "monitor/acquisition.h"
#include "monitor/monitor_state.h"
#include "monitor/recorder.h"
#include "publish/publishing_reports.h"

namespace tarvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Recording starts at the first good poll, so the first row carries readings; a hub that does
// not answer is recorded after this many polls all the same, its rows all failure marks.
constexpr uint64_t kPollsBeforeRecording = 20;

// Counts rows and cycles on the worker threads and notes when the link is lost and back; the
// main thread reads them for its progress lines.
class RecordProgress final : public WorkerReports {
 public:
  RecordProgress(MonitorState& state, StopRequests& stop, std::optional<long long> rowLimit)
      : state_(state), stop_(stop), rowLimit_(rowLimit) {}

  void RecordingFailed(const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      failure_ = message;
    }
    stop_.Wake();
  }

  void CycleCompleted(const PollCycle& cycle) override {
    const bool good = cycle.readings.outcome == Outcome::kGood;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (lastWasGood_) {
        median_.Add(std::chrono::duration<double, std::milli>(cycle.started - lastStart_).count());
      }
      lastStart_ = cycle.started;
      lastWasGood_ = good;
      ++polls_;
      if (good) {
        if (link_ == Link::kDown) {
          news_.push_back("link back after " + std::to_string(failedInARow_) + " failed polls");
        }
        wake = link_ != Link::kUp;
        link_ = Link::kUp;
        failedInARow_ = 0;
        everGood_ = true;
      } else {
        ++failedInARow_;
        if (link_ != Link::kDown) {
          news_.push_back(std::string(link_ == Link::kUp ? "link lost: " : "no answer: ") +
                          std::string(DescribeOutcome(cycle.readings.outcome)));
          wake = true;
        }
        link_ = Link::kDown;
        wake = wake || polls_ == kPollsBeforeRecording;
      }
    }
    if (wake) stop_.Wake();
  }

  void RowWritten() override {
    const long long rows = ++rows_;
    if (rowLimit_ && rows >= *rowLimit_) {
      // Stop here, on the record thread, so no row beyond the limit is begun.
      state_.SetRecording(false);
      stop_.Wake();
    }
  }

  long long Rows() const { return rows_; }
  bool ReadyToRecord() const {
    std::lock_guard lock(mutex_);
    return everGood_ || polls_ >= kPollsBeforeRecording;
  }
  std::string Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  // What happened to the link since the last call, oldest first.
  std::vector<std::string> TakeNews() {
    std::lock_guard lock(mutex_);
    return std::exchange(news_, {});
  }
  double MedianCycleMs() const {
    std::lock_guard lock(mutex_);
    return median_.MedianMs();
  }

 private:
  enum class Link { kUnknown, kUp, kDown };

  MonitorState& state_;
  StopRequests& stop_;
  const std::optional<long long> rowLimit_;
  std::atomic<long long> rows_{0};
  mutable std::mutex mutex_;
  uint64_t polls_ = 0;
  bool everGood_ = false;
  bool lastWasGood_ = false;
  Clock::time_point lastStart_{};
  CycleMedian median_;
  Link link_ = Link::kUnknown;
  uint64_t failedInARow_ = 0;
  std::vector<std::string> news_;
  std::string failure_;
};

// The record file, made before the port opens: a name that cannot be made is a bad argument.
RecordFile::Result CreateRecordFile(MonitorState& state, const RecordFlags& record) {
  if (!record.outFile.empty()) return state.recordFile.CreateExact(record.outFile);
  return state.recordFile.CreateUnique("", std::to_string(MillisecondsSinceStart()));
}

}  // namespace

int RunRecord(const HubFlags& flags, StopRequests& stop, const RecordFlags& record) {
  MonitorState state;  // its shutdown removes a record file that no row went into
  if (!record.limitsFile.empty()) {
    const LimitsParse parsed = ReadLimitsFile(record.limitsFile);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "tarvix-cli: %s\n", parsed.error.c_str());
      return kExitUsage;
    }
    LimitTable limits{};
    for (const ChannelLimits& l : parsed.limits) {
      limits[static_cast<std::size_t>(l.channel - 1)] = {l.upper, l.lower};
    }
    state.limits.SetTable(limits);
  }
  if (const RecordFile::Result created = CreateRecordFile(state, record); !created.ok) {
    std::fprintf(stderr, "tarvix-cli: %s\n", created.error.c_str());
    return kExitUsage;
  }

  int status = kExitOk;
  state.port.port = OpenSettledPort(flags, stop, status);
  if (!state.port.port) return status;
  state.busAddress.store(static_cast<uint8_t>(flags.address));
  state.scale.store(ScaleFor(flags.precision));
  state.SetRecordInterval(record.intervalMs);
  state.link.Opened();

  ProgressLines lines;
  Reopening reopening;
  RecordProgress progress(state, stop, record.rows);
  std::optional<publish::Publisher> publisher;
  std::optional<publish::PublishingReports> publishing;
  BrokerProgress broker;
  if (record.mqtt) {
    publisher.emplace(publish::PublisherOptionsFor(*record.mqtt, flags.address));
    publishing.emplace(progress, *publisher, state.limits);
  }
  // The broker's news beside the link's; empty without a broker.
  const auto brokerNews = [&] {
    if (!publisher) return std::string();
    const publish::PublisherStatus status = publisher->Status();
    if (const auto news = broker.News(status)) lines.Note(*news);
    return BrokerProgress::Counts(status);
  };
  state.Start(publishing ? static_cast<WorkerReports&>(*publishing) : progress);
  // The time asked for runs from the first poll: waiting for a good one is part of it, so a
  // hub that fails every poll slowly cannot stretch the run.
  const auto deadline = record.seconds
                            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(*record.seconds))
                            : Clock::time_point::max();
  state.SetPollingEnabled(true);
  while (!progress.ReadyToRecord() && Clock::now() < deadline) {
    const StopRequests::Event got =
        stop.Wait(std::min<Clock::duration>(deadline - Clock::now(), std::chrono::seconds(1)));
    for (const std::string& news : progress.TakeNews()) lines.Note(news);
    brokerNews();
    if (got == StopRequests::Event::kInterrupt) {
      state.Shutdown();
      lines.Note("stopped before recording began");
      return kExitStopped;
    }
  }
  if (progress.ReadyToRecord()) {
    state.SetRecording(true);
    lines.Note("recording to " + state.recordFile.Name());
  }

  // Ends at the deadline, a stop request, the last row asked for or a failed row.
  while (progress.Failure().empty() && state.recording.load()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const StopRequests::Event got =
        stop.Wait(std::min<Clock::duration>(deadline - now, std::chrono::seconds(1)));
    for (const std::string& news : progress.TakeNews()) lines.Note(news);
    const std::string brokerCounts = brokerNews();
    if (got == StopRequests::Event::kInterrupt) break;
    // A wake-up is news (a row limit, a failure, a reopened port): the counts wait for the tick.
    if (got == StopRequests::Event::kTimeout) {
      lines.Counts(progress.Rows(), state.counters, brokerCounts);
    }
    if (reopening.IfLost(state, flags, stop, lines) == StopRequests::Event::kInterrupt) break;
  }
  reopening.Abandon();
  state.SetRecording(false);
  const RecordFile::Result closed = state.recordFile.Close();  // after the row in progress
  state.Shutdown();
  if (publisher) {
    publisher->Stop();  // after the last poll was queued
    brokerNews();
  }
  for (const std::string& news : progress.TakeNews()) lines.Note(news);
  lines.End();

  const auto& c = state.counters;
  PrintPollCounts(c);
  std::printf(" rows=%lld cycle_ms_median=%.3f", progress.Rows(), progress.MedianCycleMs());
  if (publisher) {
    const publish::PublisherStatus status = publisher->Status();
    std::printf(" sent=%llu dropped=%llu", static_cast<unsigned long long>(status.sent),
                static_cast<unsigned long long>(status.dropped));
  }
  std::printf("\n");
  const bool printed = WroteStandardOutput("the summary");
  const std::string failure = !progress.Failure().empty() ? progress.Failure() : closed.error;
  if (!failure.empty()) {
    std::fprintf(stderr, "tarvix-cli: %s\n", failure.c_str());
    return kExitOutput;
  }
  if (c.good == 0) {
    std::fprintf(stderr, "tarvix-cli: not one poll was good\n");
    return kExitFailed;
  }
  return printed ? kExitOk : kExitOutput;
}

}  // namespace tarvix::cli
