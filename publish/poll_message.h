// The payload of one poll on PREFIX/poll, as subscribers read it:
//   {"time":"2026-12-25T08:00:00.125+08:00","seq":N,"outcome":"good",
//    "channels":{"1":{"value":-8.037001,"verdict":"ok"},...}}
// Only the channels the poll carried, each value as the record file prints it; a failed poll
// carries none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "hub/frames.h"
#include "hub/outcome.h"
#include "monitor/limits.h"
#include "monitor/readings.h"

namespace tarvix::publish {

// One word per outcome, for machines: "good", "timeout", "crc_error", ...
std::string_view OutcomeName(Outcome outcome);

// Local time with its offset from UTC and milliseconds: "2026-12-25T08:00:00.125+08:00".
std::string LocalTimeWithOffset(std::chrono::system_clock::time_point when);

// The verdicts judge each value under `limits`.
std::string PollMessage(std::chrono::system_clock::time_point completed, uint64_t seq,
                        const Readings& readings, const LimitTable& limits);

}  // namespace tarvix::publish
