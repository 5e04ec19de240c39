// The payload of one part on PREFIX/part, as subscribers read it:
//   {"part":12,"time":"2026-12-25T08:00:00.125+08:00","result":"ng",
//    "channels":{"1":{"value":-8.037001,"verdict":"ok"},...}}
// The channels as PREFIX/poll carries them: only those the part's poll carried, each value as
// the record file prints it, judged as the poll message judges (a channel without limits is ok).
#pragma once

#include <string>

#include "gauge/part.h"

namespace tarvix::publish {

std::string PartMessage(const gauge::Part& part);

}  // namespace tarvix::publish
