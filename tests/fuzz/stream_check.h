// Properties of the receive path over an arbitrary byte stream with arbitrary timing.
//
// Input layout: byte 0 picks the exchange (bit 0: read-all or zero echo) and the baud rate
// (bits 1-2); byte 1 the zero channel; then chunks of [gap in 100 us steps][length][bytes].
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tarvix::fuzz {

// Returns an empty string when every property holds, else what broke.
std::string CheckStream(std::span<const uint8_t> input);

}  // namespace tarvix::fuzz
