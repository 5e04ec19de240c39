#include "dialog/part_station.h"

#include <cstdio>
#include <utility>

#include "dialog/status_line.h"
#include "gauge/part.h"
#include "res/resource_ids.h"

namespace tarvix::dialog {
namespace {

// Every text the part capture shows, together, for the text catalogue to take over.
namespace text {
// The trigger list's entries, in the order of settings::PartTrigger.
constexpr std::string_view kTriggers[] = {"按键", "自动"};
constexpr std::string_view kOk = "合格";
constexpr std::string_view kNg = "不合格";
constexpr std::string_view kResetQuestion = "确定将零件计数和件号清零吗？";
constexpr std::string_view kResetCaption = "计数清零";
constexpr std::string_view kResetDone = "计数已清零";
constexpr std::string_view kNotTaken = "未测量：";
constexpr std::string_view kNotConnected = "未连接";
constexpr std::string_view kNoReadingYet = "连接后尚无读数";

std::string PollFailed(Outcome outcome) {
  return "最近一次读取失败（" + std::string(OutcomeWords(outcome)) + "）";
}
std::string ChannelMissing(int channel) {
  return "最近一次读取不含通道 " + std::to_string(channel) + "（已设上下限）";
}
std::string NotWritten(const std::string& file) {
  return "无法写入零件文件 " + file + "，本件未计入";
}
std::string Taken(uint64_t number, bool ok) {
  return "测量：第 " + std::to_string(number) + " 件 " + std::string(ok ? kOk : kNg);
}
std::string Measured(const std::string& words) {
  return "测量：" + words;
}
// "第 12 件　零件 12　合格 11　不合格 1　合格率 91.7%"; before the first part, no number and
// the yield "-".
std::string Counts(uint64_t last, uint64_t count, uint64_t ok) {
  std::string counts;
  if (last > 0) counts = "第 " + std::to_string(last) + " 件　";
  counts += "零件 " + std::to_string(count) + "　合格 " + std::to_string(ok) + "　不合格 " +
            std::to_string(count - ok) + "　合格率 ";
  if (count == 0) return counts + "-";
  char yield[32];
  std::snprintf(yield, sizeof yield, "%.1f%%",
                100.0 * static_cast<double>(ok) / static_cast<double>(count));
  return counts + yield;
}
}  // namespace text

// Large enough to read from the fixture, small enough that "不合格" fits its box.
constexpr FontSpec kResultFont{24, 10, 700, "Arial"};

constexpr ControlId Main(int control) {
  return {res::kMainTemplate, control};
}

std::string RefusalWords(const gauge::Capture& capture) {
  const std::string words(text::kNotTaken);
  switch (capture.why) {
    case gauge::Refusal::kNoPoll:
      return words + std::string(text::kNoReadingYet);
    case gauge::Refusal::kPollFailed:
      return words + text::PollFailed(capture.outcome);
    case gauge::Refusal::kChannelMissing:
      return words + text::ChannelMissing(capture.channel);
    case gauge::Refusal::kNone:
      break;
  }
  return words + capture.refusal;
}

std::string FileName(const std::string& path) {
  return path.substr(path.find_last_of("/\\") + 1);
}

}  // namespace

PartStation::PartStation(DialogControls& controls, MonitorState& state,
                         settings::PartsSettings& kept)
    : controls_(controls), state_(state), kept_(kept) {}

void PartStation::Start() {
  for (std::string_view name : text::kTriggers) controls_.AddEntry(Main(res::kTriggerBox), name);
  controls_.SetSelection(Main(res::kTriggerBox), static_cast<int>(kept_.trigger));
  controls_.SetFont(Main(res::kPartResult), kResultFont);
  controls_.SetShortcut(Main(res::kMeasureButton), kept_.key);
  {
    std::lock_guard lock(mutex_);
    trigger_ = gauge::StableTrigger({kept_.band, std::chrono::milliseconds(kept_.holdMs)});
  }
  SetAutomatic(kept_.trigger == settings::PartTrigger::kAuto);
  ShowCounts();
}

void PartStation::SetAutomatic(bool automatic) {
  std::lock_guard lock(mutex_);
  automatic_ = automatic;
  fired_.clear();
  // The fixture may have been emptied or loaded meanwhile.
  trigger_.Arm();
}

bool PartStation::Feed(const PollCycle& cycle) {
  std::lock_guard lock(mutex_);
  latest_ = cycle.readings;
  if (!automatic_) return false;
  if (cycle.selectedChannel != channel_) {
    channel_ = cycle.selectedChannel;
    trigger_.Arm();
  }
  // A poll that could not make a part is no reading for the trigger: it waits through it.
  const gauge::LimitTable limits = gauge::LimitsOf(state_.upperLimits, state_.lowerLimits);
  const bool live = gauge::CapturePart(cycle.readings, limits, 0, {}).part.has_value() &&
                    cycle.readings.IsReading(channel_);
  const auto reading =
      live ? std::optional<double>(cycle.readings.values[static_cast<std::size_t>(channel_)])
           : std::nullopt;
  if (!trigger_.Feed(cycle.started, reading)) return false;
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
    latest = latest_;
  }
  return Take(latest, folder);
}

PartNews PartStation::TakeFired(const std::string& folder) {
  std::deque<Readings> fired;
  {
    std::lock_guard lock(mutex_);
    std::swap(fired, fired_);
  }
  PartNews news;
  for (const Readings& readings : fired) {
    PartNews taken = Take(readings, folder);
    news.words = std::move(taken.words);
    news.keep = news.keep || taken.keep;
  }
  return news;
}

PartNews PartStation::ChooseTrigger() {
  const int chosen = controls_.GetSelection(Main(res::kTriggerBox));
  if (chosen < 0 || chosen >= static_cast<int>(std::size(text::kTriggers))) return {};
  kept_.trigger = static_cast<settings::PartTrigger>(chosen);
  SetAutomatic(kept_.trigger == settings::PartTrigger::kAuto);
  return {{}, true};
}

PartNews PartStation::Reset() {
  if (!controls_.AskYesNo(text::kResetQuestion, text::kResetCaption)) return {};
  kept_.last = 0;
  kept_.count = 0;
  kept_.ok = 0;
  controls_.SetText(Main(res::kPartResult), "");
  ShowCounts();
  return {std::string(text::kResetDone), true};
}

PartNews PartStation::Take(const Readings& readings, const std::string& folder) {
  // After a failed connect the last readings are of a line that is no longer polled.
  if (!state_.link.Connected()) {
    return {std::string(text::kNotTaken) + std::string(text::kNotConnected)};
  }
  const gauge::Capture capture =
      gauge::CapturePart(readings, gauge::LimitsOf(state_.upperLimits, state_.lowerLimits),
                         kept_.last + 1, gauge::PartTimeNow());
  if (!capture.part) return {RefusalWords(capture)};
  const gauge::Part& part = *capture.part;

  if (!file_ || fileFolder_ != folder) {
    file_.reset();  // closes the file of the folder before
    file_.reset(new gauge::PartsFile(gauge::PartsFile::InFolder(folder)));
    fileFolder_ = folder;
  }
  const gauge::PartsFile::Result written = file_->Append(part);
  if (!written.error.empty()) {
    std::printf("parts file: %s\n", written.error.c_str());
    std::fflush(stdout);
  }
  // A part that is not in the file is not taken: its number and the counts wait for it.
  if (!written.ok) {
    const std::string words = text::NotWritten(FileName(written.name));
    controls_.MessageBox(words, "");
    return {text::Measured(words)};
  }

  kept_.last = part.number;
  ++kept_.count;
  if (part.ok) ++kept_.ok;
  const ControlId result = Main(res::kPartResult);
  controls_.SetText(result, part.ok ? text::kOk : text::kNg);
  controls_.SetLook(result, part.ok ? ValueLook::kPassed : ValueLook::kOutOfLimits);
  ShowCounts();
  return {text::Taken(part.number, part.ok), true};
}

void PartStation::ShowCounts() {
  controls_.SetText(Main(res::kPartCounts), text::Counts(kept_.last, kept_.count, kept_.ok));
}

}  // namespace tarvix::dialog
