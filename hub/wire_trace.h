// A trace of the wire on standard error: every frame sent and received, as hex with its time,
// and how each transaction ended. For finding out what a hub really sends; off unless asked.
//
// Switched on by TARVIX_TRACE=1 in the environment, read once at the first use, or by
// EnableWireTrace() (tarvix-cli --trace). Any thread may trace; each line is one write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvix {

bool WireTraceOn();
void EnableWireTrace();

// "80 03 00 00 00 70 xx xx": upper-case hex, one space between bytes.
std::string HexDump(std::span<const uint8_t> bytes);

// "tarvix 12.345 <text>": seconds since the program started. Does nothing while off.
void TraceWire(std::string_view text);
// "tarvix 12.345 tx 80 03 ..."; `direction` is "tx" or "rx".
void TraceFrame(std::string_view direction, std::span<const uint8_t> bytes);

}  // namespace tarvix
