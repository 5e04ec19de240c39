// A part: one capture of the latest poll's readings of every channel, with its number, the
// time it was taken and its result. Pure values; any thread.
//
// A capture is refused, with the reason for the operator, when the readings are not live: the
// latest poll failed, or did not carry a channel that has limits. A part is never made from
// the values an earlier poll left in the table.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "hub/frames.h"
#include "hub/outcome.h"
#include "monitor/limits.h"
#include "monitor/readings.h"

namespace tarvix::gauge {

using LimitPair = tarvix::LimitPair;
using LimitTable = tarvix::LimitTable;

enum class Verdict : uint8_t {
  kNone,  // the channel has no limits, or the poll did not carry it
  kOk,
  kNg,
};

struct PartChannel {
  // Empty: the poll did not carry the channel. A double, as the parts file's six decimals are
  // read back: a float holds about seven digits, so a part at 12 mm would be a few tenths of a
  // micron off and move its channel's Cp in the fifth digit.
  std::optional<double> value;
  Verdict verdict = Verdict::kNone;

  bool operator==(const PartChannel&) const = default;
};

struct Part {
  uint64_t number = 0;
  std::string time;  // local, with its offset: 2026-12-25T09:30:00.250+08:00
  bool ok = false;   // every channel with limits within them
  std::array<PartChannel, kChannelCount> channels{};

  bool operator==(const Part&) const = default;
};

// Why a capture was refused, for a front end that words it in its own language.
enum class Refusal : uint8_t {
  kNone,
  kNoPoll,          // none has completed yet
  kPollFailed,      // the latest poll failed: `outcome`
  kChannelMissing,  // the latest poll did not carry `channel` (1 to 60), which has limits
};

struct Capture {
  std::optional<Part> part;
  std::string refusal;  // why there is no part
  Refusal why = Refusal::kNone;
  Outcome outcome = Outcome::kGood;
  int channel = 0;
};

Capture CapturePart(const Readings& readings, const LimitTable& limits, uint64_t number,
                    std::string time);

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM" for a local time `offsetMinutes` east of UTC.
std::string FormatPartTime(const std::tm& local, int milliseconds, int offsetMinutes);
// The time now, so formatted.
std::string PartTimeNow();

}  // namespace tarvix::gauge
