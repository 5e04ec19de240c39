// The property the settings reader must hold for any bytes: whatever it keeps is written so
// that it reads back the same, with no line refused.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::fuzz {

// Empty when the property holds, else what broke.
std::string CheckIniRoundTrip(std::string_view text);

}  // namespace tarvix::fuzz
