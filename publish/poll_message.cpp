/*
 * Turns a finished poll into one JSON object: the completion time as local text, the outcome as a
 * word, then the channels, each judged against its limits while the text is built. The time and
 * the outcome word come from helpers that can also be called on their own.
 */
#include "publish/poll_message.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "monitor/recorder.h"
#include "monitor/text_format.h"

namespace tarvix::publish {

std::string_view OutcomeName(Outcome outcome) {
  // There is no default label, so a compiler's switch warning can point at an outcome added
  // without a word; a value outside the list ends at "unknown".
  switch (outcome) {
    case Outcome::kGood:
      return "good";
    case Outcome::kTimeout:
      return "timeout";
    case Outcome::kCrcError:
      return "crc_error";
    case Outcome::kException:
      return "exception";
    case Outcome::kBadFunction:
      return "bad_function";
    case Outcome::kNoChannel:
      return "no_channel";
    case Outcome::kBadEcho:
      return "bad_echo";
    case Outcome::kWrongAddress:
      return "wrong_address";
    case Outcome::kNotSent:
      return "not_sent";
    case Outcome::kNotConnected:
      return "not_connected";
    case Outcome::kOutOfRange:
      return "out_of_range";
  }
  return "unknown";
}

std::string LocalTimeWithOffset(std::chrono::system_clock::time_point when) {
  const auto sinceEpoch = when.time_since_epoch();
  // Floor, not truncation, keeps the milliseconds within 0 to 999 before 1970 too: -1 ms becomes
  // second -1 and 999 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  long offsetSeconds = 0;
#ifdef _WIN32
  localtime_s(&local, &t);
  std::tm utc{};
  gmtime_s(&utc, &t);
  // mktime reads both as local time, so their difference is the offset; with differing daylight
  // flags it could be an hour off in summer.
  utc.tm_isdst = local.tm_isdst;
  offsetSeconds = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
#else
  localtime_r(&t, &local);
  offsetSeconds = local.tm_gmtoff;
#endif
  const char sign = offsetSeconds < 0 ? '-' : '+';
  // The sign is already taken, so the split works on a positive number: -12600 s gives 210
  // minutes, printed as -03:30.
  const long offset = std::labs(offsetSeconds) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis), sign, offset / 60, offset % 60);
  return text;
}

std::string PollMessage(std::chrono::system_clock::time_point completed, uint64_t seq,
                        const Readings& readings, const LimitTable& limits) {
  std::string out;
  out.reserve(96 + kChannelCount * 40);
  out += "{\"time\":\"";
  out += LocalTimeWithOffset(completed);
  out += "\",\"seq\":";
  out += std::to_string(seq);
  out += ",\"outcome\":\"";
  out += OutcomeName(readings.outcome);
  out += "\",\"channels\":{";
  // A failed poll skips the loop and leaves an empty channels object, so the message has the same
  // top-level keys for every outcome.
  if (readings.outcome == Outcome::kGood) {
    for (int i = 0; i < readings.channels && i < kChannelCount; ++i) {
      const auto index = static_cast<std::size_t>(i);
      // The verdict judges the very value the message shows, as in the record.
      const float value = readings.values[index];
      if (i > 0) out += ',';
      out += "\"";
      out += std::to_string(i + 1);
      out += "\":{\"value\":";
      AppendFixed6(out, value);
      out += IsWithinLimits(value, limits[index].upper, limits[index].lower)
                 ? ",\"verdict\":\"ok\"}"
                 : ",\"verdict\":\"ng\"}";
    }
  }
  out += "}}";
  return out;
}

}  // namespace tarvix::publish
