// Receiving the hub's replies, over any line that can read a byte, wait for one and tell
// the time. The transactions use the serial port and the steady clock; the fuzz target uses a
// scripted line on a virtual clock. Called with the port lock held.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "hub/frames.h"

namespace tarvix {

inline constexpr std::chrono::milliseconds kHeaderBudget{100};
inline constexpr std::chrono::milliseconds kRestBudget{100};
inline constexpr std::chrono::milliseconds kEchoBudget{300};
inline constexpr float kTimeoutMark = -999.0f;

enum class PollOutcome {
  kGood,
  kTimeout,
  kCrcError,
  kException,    // Modbus exception reply
  kBadFunction,  // a reply with a function code other than 0x03
  kNotSent,      // no connected port, or the write failed
};

inline constexpr int kBitsPerCharacter = 11;  // start, 8 data, parity or second stop, stop

inline std::chrono::microseconds WireTime(std::size_t bytes, uint32_t baud) {
  return std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerCharacter * 1'000'000 /
                                   std::max<uint32_t>(baud, 1));
}

// A Line has: int ReadByte(uint8_t*); bool WaitReadable(std::chrono::milliseconds);
// bool IsConnected(); uint32_t Baud(); TimePoint Now(); void SleepUntil(TimePoint).
template <typename Line>
using LineTime = decltype(std::declval<Line&>().Now());

// Waits for the next byte, then lets the `missing` bytes after it gather at the line's pace
// instead of waking for each of them. A budget is spent once more than its length has passed,
// so the wait goes one tick beyond it.
template <typename Line>
void WaitWithin(Line& line, LineTime<Line> deadline, std::size_t missing) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - line.Now());
  if (left.count() < 0 || !line.WaitReadable(left + std::chrono::milliseconds(1))) return;
  if (missing > 1)
    line.SleepUntil(std::min(deadline, line.Now() + WireTime(missing - 1, line.Baud())));
}

// Takes bytes until `out` is full, dropping leading bytes that differ from `address` when it
// is given. False when the deadline passes first or the line is lost.
template <typename Line>
bool Receive(Line& line, std::span<uint8_t> out, LineTime<Line> deadline,
             std::optional<uint8_t> address = std::nullopt, std::size_t filled = 0) {
  while (filled < out.size()) {
    uint8_t byte = 0;
    if (line.ReadByte(&byte) == 1) {
      if (filled == 0 && address && byte != *address) continue;
      out[filled++] = byte;
      continue;
    }
    if (line.Now() > deadline || !line.IsConnected()) return false;
    WaitWithin(line, deadline, out.size() - filled);
  }
  return true;
}

inline PollOutcome MarkFailed(ChannelTable& values, PollOutcome outcome) {
  values[0].store(kTimeoutMark, std::memory_order_relaxed);
  return outcome;
}

// The read-all reply to a request just sent: received whole, checked, then decoded. Any
// failure marks entry 0 and keeps the rest; an empty reply stores 0.0 in entry 0.
template <typename Line>
PollOutcome ReceiveReadAllReply(Line& line, uint8_t busAddress, float scale, ChannelTable& values) {
  std::array<uint8_t, kReadAllHeaderSize + 255 + kCrcSize> reply{};
  if (!Receive(line, std::span(reply).first(kReadAllHeaderSize), line.Now() + kHeaderBudget,
               busAddress)) {
    return MarkFailed(values, PollOutcome::kTimeout);
  }
  const uint8_t function = reply[1];
  // An exception reply is address, function | 0x80, code, CRC: its "count" is the code.
  const std::size_t total =
      (function & kExceptionFlag) ? kExceptionReplySize : kReadAllHeaderSize + reply[2] + kCrcSize;
  const auto restDeadline =
      line.Now() + kRestBudget + WireTime(total - kReadAllHeaderSize, line.Baud());
  if (!Receive(line, std::span(reply).first(total), restDeadline, std::nullopt,
               kReadAllHeaderSize)) {
    return MarkFailed(values, PollOutcome::kTimeout);
  }
  if (!HasValidCrc(std::span(reply).first(total))) {
    return MarkFailed(values, PollOutcome::kCrcError);
  }
  if (function & kExceptionFlag) return MarkFailed(values, PollOutcome::kException);
  if (function != kReadHoldingRegisters) return MarkFailed(values, PollOutcome::kBadFunction);

  const int byteCount = reply[2];
  if (byteCount == 0) {
    values[0].store(0.0f, std::memory_order_relaxed);
    return PollOutcome::kGood;
  }
  DecodeReadAllData(std::span(reply).subspan(kReadAllHeaderSize, byteCount), byteCount, scale,
                    values);
  return PollOutcome::kGood;
}

// The echo of a zero frame just sent: accepted when it matches the frame.
template <typename Line>
bool ReceiveZeroEcho(Line& line, const Frame& frame) {
  Frame echo{};
  return Receive(line, echo, line.Now() + kEchoBudget, frame[0]) && echo == frame;
}

}  // namespace tarvix
