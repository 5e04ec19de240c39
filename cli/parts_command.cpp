// tarvix-cli parts: one part per trigger, each appended to the parts file and printed.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/line_input.h"
#include "cli/progress_lines.h"
#include "gauge/part.h"
#include "gauge/parts_file.h"
#include "gauge/stable_trigger.h"
#include "monitor/monitor_state.h"
#include "monitor/text_format.h"

namespace tarvix::cli {
namespace {

// What the worker threads hand the main thread: the polls the stable trigger fired on, the
// Enter presses, the end of the input, and the link's ups and downs.
class PartEvents final : public WorkerReports {
 public:
  // Flags count channels from 1, the readings from 0: channel 3 is kept here as index 2.
  PartEvents(StopRequests& stop, const PartsFlags& flags)
      : stop_(stop),
        stable_(flags.trigger == "stable"),
        channel_(flags.channel - 1),
        trigger_({flags.band, std::chrono::milliseconds(flags.holdMs)}) {}

  // Acquisition thread.
  void CycleCompleted(const PollCycle& cycle) override {
    const bool good = cycle.readings.outcome == Outcome::kGood;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      everGood_ = everGood_ || good;
      // Only a change is news. linkUp_ starts false, so the first good poll is announced, while
      // failures before it are not.
      if (good != linkUp_) {
        news_.push_back(good
                            ? "the hub answers"
                            : "no answer: " + std::string(DescribeOutcome(cycle.readings.outcome)));
        linkUp_ = good;
        wake = true;
      }
      if (stable_) {
        const bool live = good && cycle.readings.IsReading(channel_);
        // A failed poll or a channel without a reading is fed as nullopt, not skipped, so the
        // trigger hears of the gap.
        const auto reading =
            live ? std::optional<double>(cycle.readings.values[static_cast<std::size_t>(channel_)])
                 : std::nullopt;
        if (trigger_.Feed(cycle.started, reading)) {
          // Keeps a copy of the very readings that fired, since later polls may have replaced the
          // latest ones by the time the main thread gets here.
          fired_.push_back(cycle.readings);
          wake = true;
        }
      }
    }
    // Woken after the lock is released, so the main thread does not run straight into a held mutex
    // in Take().
    if (wake) stop_.Wake();
  }
  void RecordingFailed(const std::string&) override {}

  // Input thread.
  void KeyPressed() {
    {
      std::lock_guard lock(mutex_);
      ++keys_;
    }
    stop_.Wake();
  }
  void InputEnded() {
    {
      std::lock_guard lock(mutex_);
      inputEnded_ = true;
    }
    stop_.Wake();
  }

  struct Taken {
    std::deque<Readings> fired;
    int keys = 0;
    bool inputEnded = false;
    std::vector<std::string> news;
  };
  // Empties the queues and the key count under one lock, so each event is handed over once.
  // inputEnded_ is copied and not reset: once the input has ended, it stays ended.
  Taken Take() {
    std::lock_guard lock(mutex_);
    Taken taken{std::exchange(fired_, {}), std::exchange(keys_, 0), inputEnded_,
                std::exchange(news_, {})};
    return taken;
  }
  bool EverGood() const {
    std::lock_guard lock(mutex_);
    return everGood_;
  }

 private:
  StopRequests& stop_;
  const bool stable_;
  const int channel_;
  mutable std::mutex mutex_;
  // Fed only from CycleCompleted, so its state belongs to the acquisition thread.
  gauge::StableTrigger trigger_;
  std::deque<Readings> fired_;
  int keys_ = 0;
  bool inputEnded_ = false;
  bool everGood_ = false;
  bool linkUp_ = false;
  std::vector<std::string> news_;
};

// Goes to standard error, which leaves standard output to the part lines and the summary.
void Note(const std::string& text) {
  std::fprintf(stderr, "tarvix-cli: %s\n", text.c_str());
}

// "part 3 ng 2026-12-25T10:16:00.250+01:00 ch1=1.500000 ng=5,7"
std::string DescribePart(const gauge::Part& part, int channel) {
  std::string line = "part " + std::to_string(part.number) + (part.ok ? " ok " : " ng ") +
                     part.time + " ch" + std::to_string(channel) + "=";
  const auto& selected = part.channels[static_cast<std::size_t>(channel - 1)];
  line += selected.value ? FormatFixed6(*selected.value) : "-";
  std::string failed;
  for (int i = 0; i < kChannelCount; ++i) {
    // Indexes 4 and 6 with verdict kNg become " ng=5,7"; other verdicts add nothing.
    if (part.channels[static_cast<std::size_t>(i)].verdict != gauge::Verdict::kNg) continue;
    failed += (failed.empty() ? "" : ",") + std::to_string(i + 1);
  }
  if (!failed.empty()) line += " ng=" + failed;
  return line + "\n";
}

}  // namespace

// The main thread takes the parts and writes the file; the worker threads only queue events and
// wake it. Thus the file, the part number and the tallies need no lock.
int RunParts(const HubFlags& flags, StopRequests& stop, const PartsFlags& parts) {
  gauge::LimitTable limits{};
  if (!parts.limitsFile.empty()) {
    const LimitsParse parsed = ReadLimitsFile(parts.limitsFile);
    if (!parsed.error.empty()) {
      Note(parsed.error);
      return kExitUsage;
    }
    for (const ChannelLimits& l : parsed.limits) {
      limits[static_cast<std::size_t>(l.channel - 1)] = {l.upper, l.lower};
    }
  }
  gauge::PartsFile file = parts.outFile.empty() ? gauge::PartsFile::InFolder("")
                                                : gauge::PartsFile::AtPath(parts.outFile);
  // Made before the port opens, as the record file is: a file that cannot be made, or that is
  // no parts file, is a bad argument. Removed again at the end when no part went in.
  if (const auto opened = file.OpenFor(gauge::PartTimeNow()); !opened.ok) {
    Note(opened.error);
    return kExitUsage;
  }
  // A second run on the same day goes on counting.
  uint64_t number = file.LastPartNumber() + 1;

  int status = kExitOk;
  MonitorState state;
  state.port.port = OpenSettledPort(flags, stop, status);
  if (!state.port.port) return status;
  state.busAddress.store(static_cast<uint8_t>(flags.address));
  state.scale.store(ScaleFor(flags.precision));
  state.link.Opened();

  // Declared after state and so destroyed before it, which is why state must be shut down before
  // this function returns once the workers have started.
  PartEvents events(stop, parts);
  state.Start(events);
  state.SetPollingEnabled(true);
  std::optional<LineInput> input;
  if (parts.trigger == "key") {
    // Both callbacks hold a reference to events and run on the input thread, so input has to be
    // stopped while events still exists.
    input.emplace([&events] { events.KeyPressed(); }, [&events] { events.InputEnded(); });
    Note("press Enter to take a part");
  } else {
    Note("taking a part whenever channel " + std::to_string(parts.channel) +
         " holds still away from its rest");
  }

  long long taken = 0, ok = 0, refused = 0;
  std::string failure;
  // Takes one part from the given readings. A refusal is noted and the run goes on; a failed
  // append sets failure, which ends it through done().
  const auto take = [&](const Readings& readings) {
    gauge::Capture capture = gauge::CapturePart(readings, limits, number, gauge::PartTimeNow());
    if (!capture.part) {
      ++refused;
      Note("no part taken: " + capture.refusal);
      return;
    }
    const auto written = file.Append(*capture.part);
    if (!written.ok) {
      failure = written.error;
      return;
    }
    // A written part can still come with a message; it is noted and the part counts.
    if (!written.error.empty()) Note(written.error);
    // Advanced only after the append succeeded, so a refusal leaves no gap: if 7 is refused, the
    // next part taken is 7.
    ++number;
    ++taken;
    ok += capture.part->ok ? 1 : 0;
    std::fputs(DescribePart(*capture.part, parts.channel).c_str(), stdout);
    // Flushed for each part, so a program reading through a pipe gets the line now and not when
    // the buffer fills.
    std::fflush(stdout);
  };
  // Refused parts do not count towards the number asked for.
  const auto done = [&] { return !failure.empty() || (parts.count && taken >= *parts.count); };
  bool inputEnded = false;
  Reopening reopening;
  ProgressLines lines;
  while (!done() && !inputEnded) {
    // Woken by a part, a key or the link's news; the second's wait is for a lost device's
    // reopening, as the record command does it.
    const StopRequests::Event got = stop.Wait(std::chrono::seconds(1));
    PartEvents::Taken happened = events.Take();
    for (const std::string& news : happened.news) Note(news);
    for (const Readings& readings : happened.fired) {
      // Checked before each one: with a count of 3 and 2 taken, the second of two queued readings
      // is left.
      if (!done()) take(readings);
    }
    // A key press takes the readings that are latest now, not those at the press, so several
    // presses handled in one turn may see the same poll.
    for (int key = 0; key < happened.keys && !done(); ++key) take(state.LatestReadings());
    // Set after the keys are handled, so presses that came just before the end of the input still
    // take their parts.
    inputEnded = happened.inputEnded;
    // Tested only now, so that an interrupt does not throw away what was already queued.
    if (got == StopRequests::Event::kInterrupt) break;
    if (reopening.IfLost(state, flags, stop, lines) == StopRequests::Event::kInterrupt) break;
  }
  reopening.Abandon();
  // Input and workers both call into events; they are ended before the file is closed and the
  // results are read.
  if (input) input->Stop();
  state.Shutdown();
  const auto closed = file.Close();

  // With 5 taken and 3 ok this prints ng=2; refused ones are outside parts.
  std::printf("parts=%lld ok=%lld ng=%lld refused=%lld\n", taken, ok, taken - ok, refused);
  const bool printed = WroteStandardOutput("the parts");
  // A failed append is reported ahead of an error from closing.
  if (failure.empty()) failure = closed.error;
  if (!failure.empty()) {
    Note(failure);
    return kExitOutput;
  }
  // Good polls without a single part are no failure here; only a hub that never gave a good poll
  // is.
  if (!events.EverGood()) {
    Note("not one poll was good");
    return kExitFailed;
  }
  return printed ? kExitOk : kExitOutput;
}

}  // namespace tarvix::cli
