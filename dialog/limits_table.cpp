/*
 * Moves limits between three forms: text in the dialog's cells, a LimitTable in memory, and a
 * limits file. Load reads a file and fills the cells; Save runs Checked over the cells first and
 * writes the table it returns. Neither goes further than cells and file. Readings take a separate
 * path: ShowReadings stores them at any time, but they are painted only between Opened and Closed,
 * and shown_ remembers each painted text so that an unchanged cell is not set again.
 */
#include "dialog/limits_table.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "monitor/recorder.h"
#include "monitor/text_format.h"
#include "res/resource_ids.h"
#include "res/texts.h"
#include "settings/limits_file.h"

namespace tarvix::dialog {
namespace {

using res::TextId;

constexpr std::string_view kFileExtension = "csv";
constexpr std::string_view kFirstFileName = "limits.csv";
// The record file's words for a verdict, the same in every language.
constexpr std::string_view kWithin = "ok";
constexpr std::string_view kOutside = "ng";

// Channels count from 1, so the first cell of a column has the id base + 1, not base.
constexpr ControlId Cell(int base, int channel) {
  return {res::kLimitsTableTemplate, base + channel};
}

// Going through u8string tells the path that the bytes are UTF-8; a plain std::string would be
// taken in the platform's own narrow encoding, which on Windows can garble Chinese names.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::u8string(utf8.begin(), utf8.end());
}

// Channel n lands at index n - 1, with no range check here: the entries must already hold channels
// 1 to kChannelCount. A channel without an entry keeps the default pair from the empty table.
LimitTable LimitsOfFile(const std::vector<settings::ChannelLimits>& file) {
  LimitTable table{};
  for (const settings::ChannelLimits& l : file) {
    table[static_cast<std::size_t>(l.channel - 1)] = {l.upper, l.lower};
  }
  return table;
}

// A refused line in the window's language; the reader's own words are the command line's.
std::string LineFaultText(const std::string& file, const settings::LimitsLineFault& fault) {
  using Problem = settings::LimitsLineProblem;
  const std::string line = std::to_string(fault.line);
  switch (fault.problem) {
    case Problem::kFields:
      return res::Format(TextId::kTableBadFields, {file, line});
    case Problem::kChannel:
      return res::Format(TextId::kTableBadChannel, {file, line});
    case Problem::kLimits:
      return res::Format(TextId::kTableBadLimits, {file, line});
    case Problem::kUpperBelowLower:
      return res::Format(TextId::kTableBadOrder, {file, line});
    case Problem::kChannelAgain:
      break;
  }
  // Reached by kChannelAgain alone among the listed problems; it needs two more arguments, the
  // channel and the line that named it first.
  return res::Format(TextId::kTableChannelAgain,
                     {file, line, std::to_string(fault.channel), std::to_string(fault.firstLine)});
}

}  // namespace

// Tries the shortest plain decimal first, so 1e-5 becomes 0.00001, and parses it back with the
// same parser that reads the cells. Comparing bits rather than values also tells -0 from 0. If the
// text is refused or comes back different, LimitText supplies the form instead. The 64 characters
// suffice: the longest plain float takes fewer than 50.
std::string ExactLimitText(float limit) {
  char text[64];
  const auto fixed = std::to_chars(text, text + sizeof text, limit, std::chars_format::fixed);
  if (fixed.ec == std::errc{}) {
    const std::optional<float> back = settings::ParseLimitText({text, fixed.ptr});
    if (back && std::bit_cast<uint32_t>(*back) == std::bit_cast<uint32_t>(limit)) {
      return {text, fixed.ptr};
    }
  }
  return settings::LimitText(limit);
}

LimitTableRead ReadLimitTable(const std::filesystem::path& file) {
  settings::LimitsParse parsed = settings::ReadLimitsFile(file);
  if (!parsed.error.empty()) return {std::nullopt, std::move(parsed.error), parsed.fault};
  return {LimitsOfFile(parsed.limits), {}, std::nullopt};
}

void LimitsTable::Opened(const LimitTable& limits) {
  open_ = true;
  Fill(limits);
  for (std::string& text : shown_) text.clear();  // the cells are new and empty
  PaintReadings();
}

void LimitsTable::ShowReadings(const std::optional<Readings>& live, const LimitTable& limits) {
  live_ = live;
  limits_ = limits;
  if (open_) PaintReadings();
}

void LimitsTable::PaintReadings() {
  for (int index = 0; index < kChannelCount; ++index) {
    const auto i = static_cast<std::size_t>(index);
    std::string reading;
    std::string verdict;
    // A channel that is not reading blanks both of its cells; one that reads but has no limits
    // blanks only the verdict.
    if (live_ && live_->IsReading(index)) {
      const float value = live_->values[i];
      reading = FormatFixed6(value);
      if (limits_[i].IsSet()) {
        verdict = IsWithinLimits(value, limits_[i].upper, limits_[i].lower) ? kWithin : kOutside;
      }
    }
    ShowCell(index, reading);
    ShowCell(kChannelCount + index, verdict);
  }
}

// One index runs over both columns. With 60 channels, index 59 is the reading of channel 60, and
// index 60 is the verdict of channel 1, since 60 % 60 + 1 = 1.
void LimitsTable::ShowCell(int index, const std::string& text) {
  std::string& shown = shown_[static_cast<std::size_t>(index)];
  if (shown == text) return;
  const int base = index < kChannelCount ? res::kTableReadingBase : res::kTableVerdictBase;
  controls_.SetText(Cell(base, index % kChannelCount + 1), text);
  shown = text;
}

void LimitsTable::Fill(const LimitTable& limits) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const settings::LimitPair& pair = limits[static_cast<std::size_t>(channel - 1)];
    controls_.SetText(Cell(res::kTableUpperBase, channel), ExactLimitText(pair.upper));
    controls_.SetText(Cell(res::kTableLowerBase, channel), ExactLimitText(pair.lower));
  }
}

std::optional<LimitTable> LimitsTable::Checked() {
  LimitTable table{};
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const std::string number = std::to_string(channel);
    // Reads one cell of this channel and reports a refusal itself, so the callers below only have
    // to return. Stopping at the first bad cell means one message box per check, not one for each
    // bad cell.
    const auto read = [&](int base, TextId refusal) {
      const std::optional<float> limit =
          settings::ParseLimitText(controls_.GetText(Cell(base, channel)));
      if (!limit) controls_.MessageBox(res::Format(refusal, {number}), "");
      return limit;
    };
    const std::optional<float> upper = read(res::kTableUpperBase, TextId::kTableUpperNotALimit);
    if (!upper) return std::nullopt;
    const std::optional<float> lower = read(res::kTableLowerBase, TextId::kTableLowerNotALimit);
    if (!lower) return std::nullopt;
    // Within range both: the file's one other check of a line is their order.
    if (!settings::LimitsProblem({channel, *upper, *lower}).empty()) {
      controls_.MessageBox(res::Format(TextId::kTableUpperBelowLower, {number}), "");
      return std::nullopt;
    }
    table[static_cast<std::size_t>(channel - 1)] = {*upper, *lower};
  }
  return table;
}

void LimitsTable::Load() {
  const std::optional<std::string> file =
      controls_.ChooseFile(DialogControls::FileChoice::kOpen, res::Text(TextId::kTableLoadCaption),
                           kFileExtension, lastFile_);
  if (!file) return;
  const LimitTableRead read = ReadLimitTable(PathOf(*file));
  if (!read.limits) {
    // A fault has a text in the window's language; other errors have only the reader's message.
    const std::string why = read.fault ? LineFaultText(*file, *read.fault) : read.error;
    controls_.MessageBox(res::Format(TextId::kTableNotLoaded, {why}), "");
    return;
  }
  // Remembered only after a good read, so a refused file does not become the next starting point.
  lastFile_ = *file;
  Fill(*read.limits);
}

void LimitsTable::Save() {
  // Checked before the file is chosen, so a bad cell ends the command without a file dialog.
  const std::optional<LimitTable> table = Checked();
  if (!table) return;
  const std::optional<std::string> file =
      controls_.ChooseFile(DialogControls::FileChoice::kSave, res::Text(TextId::kTableSaveCaption),
                           kFileExtension, lastFile_.empty() ? kFirstFileName : lastFile_);
  if (!file) return;
  std::vector<settings::ChannelLimits> limits;
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const settings::LimitPair& pair = (*table)[static_cast<std::size_t>(channel - 1)];
    limits.push_back({channel, pair.upper, pair.lower});
  }
  const std::string error = settings::WriteLimitsFile(PathOf(*file), limits);
  if (!error.empty()) {
    controls_.MessageBox(res::Format(TextId::kTableNotSaved, {error}), "");
    return;
  }
  lastFile_ = *file;
}

}  // namespace tarvix::dialog
