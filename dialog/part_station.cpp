/*
 * Turns poll readings into numbered parts, written to a file and counted. Feed stores each poll
 * under mutex_ and, in automatic mode, queues the readings on which the trigger fired. Measure and
 * TakeFired copy readings out under that lock and pass them to Take, which works without it. Take
 * builds the part, appends it to the file and only then changes the counts, publishes the part and
 * updates the window.
 */
#include "dialog/part_station.h"

#include <cstdio>
#include <utility>

#include "dialog/status_line.h"
#include "gauge/part.h"
#include "monitor/text_format.h"
#include "res/resource_ids.h"
#include "res/texts.h"

namespace tarvix::dialog {
namespace {

using res::TextId;

// "第 12 件　零件 12　合格 11　不合格 1　合格率 91.7%"; before the first part, no number and
// the yield "-".
std::string CountsText(uint64_t last, uint64_t count, uint64_t ok) {
  std::string yield = "-";
  if (count > 0) {
    yield = FormatFixed(100.0 * static_cast<double>(ok) / static_cast<double>(count), 1) + '%';
  }
  const std::string number =
      last > 0 ? res::Format(TextId::kPartNumber, {std::to_string(last)}) : "";
  // The subtraction is unsigned and relies on ok not exceeding count; Take raises ok only together
  // with count.
  return number + res::Format(TextId::kPartCounts, {std::to_string(count), std::to_string(ok),
                                                    std::to_string(count - ok), yield});
}

// The trigger list's entries, in the order of settings::PartTrigger.
constexpr TextId kTriggers[] = {TextId::kTriggerKey, TextId::kTriggerAuto};

// Large enough to read from the fixture, small enough that "不合格" fits its box.
constexpr FontSpec kResultFont{24, 10, 700, "Arial"};

constexpr ControlId Main(int control) {
  return {res::kMainTemplate, control};
}

std::string RefusalWords(const gauge::Capture& capture) {
  const auto notTaken = [](std::string_view why) {
    return res::Format(TextId::kPartNotTaken, {why});
  };
  switch (capture.why) {
    case gauge::Refusal::kNoPoll:
      return notTaken(res::Text(TextId::kPartNoReadingYet));
    case gauge::Refusal::kPollFailed:
      return notTaken(res::Format(TextId::kPartPollFailed, {OutcomeWords(capture.outcome)}));
    case gauge::Refusal::kChannelMissing:
      return notTaken(res::Format(TextId::kPartChannelMissing, {std::to_string(capture.channel)}));
    case gauge::Refusal::kNone:
      break;
  }
  // Without one of the reasons above, the capture's own refusal text is shown.
  return notTaken(capture.refusal);
}

std::string FileName(const std::string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  return path.substr(path.find_last_of("/\\") + 1);
}

}  // namespace

PartStation::PartStation(DialogControls& controls, MonitorState& state,
                         settings::PartsSettings& kept, WindowPublishing& publishing)
    : controls_(controls), state_(state), kept_(kept), publishing_(publishing) {}

void PartStation::Start() {
  for (TextId name : kTriggers) controls_.AddEntry(Main(res::kTriggerBox), res::Text(name));
  // The enum value serves as the list index, and ChooseTrigger casts the index back, so kTriggers
  // must keep the enum's order.
  controls_.SetSelection(Main(res::kTriggerBox), static_cast<int>(kept_.trigger));
  controls_.SetFont(Main(res::kPartResult), kResultFont);
  controls_.SetShortcut(Main(res::kMeasureButton), kept_.key);
  {
    std::lock_guard lock(mutex_);
    trigger_ = gauge::StableTrigger({kept_.band, std::chrono::milliseconds(kept_.holdMs)});
  }
  // Must stay outside the block above: SetAutomatic locks mutex_ itself, and a std::mutex cannot
  // be locked twice by one thread.
  SetAutomatic(kept_.trigger == settings::PartTrigger::kAuto);
  ShowCounts();
}

void PartStation::SetAutomatic(bool automatic) {
  std::lock_guard lock(mutex_);
  automatic_ = automatic;
  // Readings queued before the switch are dropped, so a TakeFired that runs later makes no part of
  // them.
  fired_.clear();
  // The fixture may have been emptied or loaded meanwhile.
  trigger_.Arm();
}

bool PartStation::Feed(const PollCycle& cycle) {
  std::lock_guard lock(mutex_);
  // Stored before the mode is looked at, because Measure needs the latest poll in manual mode too.
  latest_ = cycle.readings;
  if (!automatic_) return false;
  if (cycle.selectedChannel != channel_) {
    channel_ = cycle.selectedChannel;
    trigger_.Arm();
  }
  // A poll that could not make a part is no reading for the trigger: it waits through it.
  const gauge::LimitTable limits = state_.limits.Table();
  // A trial capture: the number 0 and the empty time are placeholders, and only whether a part
  // results counts. The watched channel must also be reading, since it may have no limits and so
  // not be missed by the capture.
  const bool live = gauge::CapturePart(cycle.readings, limits, 0, {}).part.has_value() &&
                    cycle.readings.IsReading(channel_);
  const auto reading =
      live ? std::optional<double>(cycle.readings.values[static_cast<std::size_t>(channel_)])
           : std::nullopt;
  if (!trigger_.Feed(cycle.started, reading)) return false;
  // The whole poll is queued, so the part is made from the readings that fired even if newer polls
  // arrive before the UI thread takes it.
  fired_.push_back(cycle.readings);
  return true;
}

void PartStation::Forget() {
  std::lock_guard lock(mutex_);
  latest_ = {};
  fired_.clear();
  trigger_.Arm();
}

PartNews PartStation::Measure(const std::string& folder) {
  Readings latest;
  {
    std::lock_guard lock(mutex_);
    // Copied so that Take, which writes a file and may wait on a message box, does not hold up
    // Feed.
    latest = latest_;
  }
  return Take(latest, folder);
}

PartNews PartStation::TakeFired(const std::string& folder) {
  std::deque<Readings> fired;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the queue in one step; a poll that fires during the loop below waits for
    // the next call.
    std::swap(fired, fired_);
  }
  PartNews news;
  for (const Readings& readings : fired) {
    PartNews taken = Take(readings, folder);
    // The last part's words win, but keep adds up: if the first part is taken and the second
    // refused, the refusal is shown and the new counts are still saved.
    news.words = std::move(taken.words);
    news.keep = news.keep || taken.keep;
  }
  return news;
}

PartNews PartStation::ChooseTrigger() {
  const int chosen = controls_.GetSelection(Main(res::kTriggerBox));
  if (chosen < 0 || chosen >= static_cast<int>(std::size(kTriggers))) return {};
  kept_.trigger = static_cast<settings::PartTrigger>(chosen);
  SetAutomatic(kept_.trigger == settings::PartTrigger::kAuto);
  return {{}, true};
}

PartNews PartStation::Reset() {
  if (!controls_.AskYesNo(res::Text(TextId::kResetPartsQuestion),
                          res::Text(TextId::kResetPartsCaption)))
    return {};
  // The next part is number 1 again, since Take uses last + 1; the parts file is left alone.
  kept_.last = 0;
  kept_.count = 0;
  kept_.ok = 0;
  controls_.SetText(Main(res::kPartResult), "");
  ShowCounts();
  return {std::string(res::Text(TextId::kResetPartsDone)), true};
}

PartNews PartStation::Take(const Readings& readings, const std::string& folder) {
  // After a failed connect the last readings are of a line that is no longer polled.
  if (!state_.link.Connected()) {
    return {res::Format(TextId::kPartNotTaken, {res::Text(TextId::kPartNotConnected)})};
  }
  // The number is provisional until the append succeeds. With last at 12 this tries part 13, and
  // after a failed write the next attempt is 13 again.
  const gauge::Capture capture =
      gauge::CapturePart(readings, state_.limits.Table(), kept_.last + 1, gauge::PartTimeNow());
  if (!capture.part) return {RefusalWords(capture)};
  const gauge::Part& part = *capture.part;

  if (!file_ || fileFolder_ != folder) {
    file_.reset();  // closes the file of the folder before
    file_.reset(new gauge::PartsFile(gauge::PartsFile::InFolder(folder)));
    fileFolder_ = folder;
  }
  const gauge::PartsFile::Result written = file_->Append(part);
  // An error alone does not refuse the part: it is printed, and ok decides whether the part
  // counts.
  if (!written.error.empty()) {
    std::printf("parts file: %s\n", written.error.c_str());
    std::fflush(stdout);
  }
  // A part that is not in the file is not taken: its number and the counts wait for it.
  if (!written.ok) {
    const std::string words = res::Format(TextId::kPartNotWritten, {FileName(written.name)});
    controls_.MessageBox(words, "");
    return {res::Format(TextId::kPartMeasured, {words})};
  }

  kept_.last = part.number;
  ++kept_.count;
  if (part.ok) ++kept_.ok;
  publishing_.PartTaken(part);
  const ControlId result = Main(res::kPartResult);
  controls_.SetText(result, res::Text(part.ok ? TextId::kPartOk : TextId::kPartNg));
  controls_.SetLook(result, part.ok ? ValueLook::kPassed : ValueLook::kOutOfLimits);
  ShowCounts();
  return {res::Format(TextId::kPartTaken, {std::to_string(part.number),
                                           res::Text(part.ok ? TextId::kPartOk : TextId::kPartNg)}),
          true};
}

void PartStation::ShowCounts() {
  controls_.SetText(Main(res::kPartCounts), CountsText(kept_.last, kept_.count, kept_.ok));
}

}  // namespace tarvix::dialog
