// The property the limits-file reader must hold for any bytes: a file it refuses gives no
// limits and names its line, and whatever it accepts is saved so that it reads back the same,
// float for float.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::fuzz {

// Empty when the property holds, else what broke.
std::string CheckLimitsRoundTrip(std::string_view text);

}  // namespace tarvix::fuzz
