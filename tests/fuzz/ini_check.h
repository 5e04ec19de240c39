// The property the settings reader must hold for any bytes: whatever it keeps is written so
// that it reads back the same, with no line refused; and the station's settings loaded from it
// (every bad value at its default, named by its line) are saved so that they read back the same.
#pragma once

#include <string>
#include <string_view>

namespace tarvix::fuzz {

// Empty when the property holds, else what broke.
std::string CheckIniRoundTrip(std::string_view text);

}  // namespace tarvix::fuzz
