/*
 * Keeps one process-wide switch and, while it is on, prints stamped lines to standard error;
 * frames are turned into hex first and then take the same path as plain text.
 */
#include "hub/wire_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarvix {
namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point kStarted = Clock::now();

std::atomic<bool>& Switch() {
  // A function-local static is initialised once even if threads race here, and EnableWireTrace's
  // store always lands after the environment was read.
  static std::atomic<bool> on = [] {
    const char* value = std::getenv("TARVIX_TRACE");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return on;
}

}  // namespace

bool WireTraceOn() {
  return Switch().load(std::memory_order_relaxed);
}

void EnableWireTrace() {
  Switch().store(true, std::memory_order_relaxed);
}

std::string HexDump(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    // High nibble first: 0x8A gives '8', then 'A'.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

void TraceWire(std::string_view text) {
  if (!WireTraceOn()) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - kStarted).count();
  // One call per line, so the lines of two threads do not interleave.
  std::fprintf(stderr, "tarvix %.3f %.*s\n", seconds, static_cast<int>(text.size()), text.data());
}

void TraceFrame(std::string_view direction, std::span<const uint8_t> bytes) {
  // Tested here as well, so a switched-off trace never builds the hex string.
  if (!WireTraceOn()) return;
  TraceWire(std::string(direction) + " " + HexDump(bytes));
}

}  // namespace tarvix
