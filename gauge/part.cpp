/*
 * Freezes the latest poll into a part record, judging its channels against their limits, and
 * formats the time stamp for such a record. CapturePart gives a reason instead of a part when no
 * poll has completed, the latest one failed, or a channel with limits is missing. PartTimeNow
 * derives local time, milliseconds and UTC offset from a single clock reading, so the pieces
 * agree.
 */
#include "gauge/part.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "hub/outcome.h"
#include "monitor/recorder.h"

namespace tarvix::gauge {
namespace {

// The two platform calls take their arguments in opposite order; both fill the caller's struct.
std::tm LocalTime(std::time_t at) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &at);
#else
  localtime_r(&at, &local);
#endif
  return local;
}

std::tm UtcTime(std::time_t at) {
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &at);
#else
  gmtime_r(&at, &utc);
#endif
  return utc;
}

// Local time minus UTC for the same instant. Worked out from the two broken-down times, which
// every platform gives alike (tm_gmtoff is POSIX only); they lie at most a day apart.
int OffsetMinutes(const std::tm& local, const std::tm& utc) {
  int days = 0;
  // tm_yday restarts on 1 January, so across a year's end only the direction counts. Local 01:00
  // on 1 January against UTC 23:00 on 31 December gives days = 1 and (24 + 1 - 23) * 60 = 120
  // minutes.
  if (local.tm_year != utc.tm_year) {
    days = local.tm_year > utc.tm_year ? 1 : -1;
  } else {
    days = local.tm_yday - utc.tm_yday;
  }
  return ((days * 24 + local.tm_hour - utc.tm_hour) * 60) + local.tm_min - utc.tm_min;
}

}  // namespace

Capture CapturePart(const Readings& readings, const LimitTable& limits, uint64_t number,
                    std::string time) {
  if (readings.polls == 0) return {std::nullopt, "no poll has completed yet", Refusal::kNoPoll};
  if (readings.outcome != Outcome::kGood) {
    return {std::nullopt,
            "the latest poll failed: " + std::string(DescribeOutcome(readings.outcome)),
            Refusal::kPollFailed, readings.outcome};
  }
  Part part;
  part.number = number;
  part.time = std::move(time);
  part.ok = true;
  for (int i = 0; i < kChannelCount; ++i) {
    const LimitPair& limit = limits[static_cast<std::size_t>(i)];
    PartChannel& channel = part.channels[static_cast<std::size_t>(i)];
    if (!readings.IsReading(i)) {
      if (limit.IsSet()) {
        return {
            std::nullopt,
            "the latest poll did not carry channel " + std::to_string(i + 1) + ", which has limits",
            Refusal::kChannelMissing, Outcome::kGood, i + 1};
      }
      // Without limits an absent channel cannot affect the verdict, so it keeps its defaults and
      // the part is still taken.
      continue;
    }
    const float reading = readings.values[static_cast<std::size_t>(i)];
    channel.value = reading;
    if (!limit.IsSet()) continue;
    const bool within = IsWithinLimits(reading, limit.upper, limit.lower);
    channel.verdict = within ? Verdict::kOk : Verdict::kNg;
    part.ok = part.ok && within;
  }
  return {std::move(part), {}};
}

std::string FormatPartTime(const std::tm& local, int milliseconds, int offsetMinutes) {
  // The sign is printed on its own, so the split uses the absolute value: -210 becomes -03:30,
  // where the signed remainder would add a second minus.
  const int offset = std::abs(offsetMinutes);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, milliseconds, offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

std::string PartTimeNow() {
  const auto now = std::chrono::system_clock::now();
  // Floored, not rounded, so the remainder below stays within 0 to 999 milliseconds.
  const auto whole = std::chrono::floor<std::chrono::seconds>(now);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(whole);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - whole).count();
  const std::tm local = LocalTime(seconds);
  return FormatPartTime(local, static_cast<int>(milliseconds),
                        OffsetMinutes(local, UtcTime(seconds)));
}

}  // namespace tarvix::gauge
