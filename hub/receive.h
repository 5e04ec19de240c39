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
#include "hub/line_codes.h"
#include "hub/outcome.h"

namespace tarvix {

inline constexpr std::chrono::milliseconds kHeaderBudget{100};
inline constexpr std::chrono::milliseconds kRestBudget{100};
inline constexpr std::chrono::milliseconds kEchoBudget{300};

// A read-all poll: how it ended and how many channels (1 to `channels`) its reply carried.
// Only a good poll carries any.
struct PollResult {
  Outcome outcome = Outcome::kNotSent;
  int channels = 0;
  bool operator==(const PollResult&) const = default;
};

// A Line has: int ReadByte(uint8_t*); bool WaitReadable(std::chrono::milliseconds);
// std::size_t QueuedBytes() (received, not yet read); bool IsConnected(); uint32_t Baud();
// TimePoint Now(); void SleepUntil(TimePoint).
template <typename Line>
using LineTime = decltype(std::declval<Line&>().Now());

// Waits for the next byte, then lets the rest of the `missing` bytes gather at the line's pace
// instead of waking for each of them. Adapters and drivers hand bytes over in bunches, so the
// wake-up counts what is queued already: the bytes of the bunch that ended the wait are not
// waited for again. A budget is spent once more than its length has passed, so the wait goes
// one tick beyond it.
template <typename Line>
void WaitWithin(Line& line, LineTime<Line> deadline, std::size_t missing) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - line.Now());
  if (left.count() < 0 || !line.WaitReadable(left + std::chrono::milliseconds(1))) return;
  const std::size_t queued = std::max<std::size_t>(line.QueuedBytes(), 1);
  if (missing > queued)
    line.SleepUntil(std::min(deadline, line.Now() + WireTime(missing - queued, line.Baud())));
}

// Takes bytes until `out` is full, dropping leading bytes that differ from `address` when it
// is given. False when the deadline passes first or the line is lost.
template <typename Line>
bool Receive(Line& line, std::span<uint8_t> out, LineTime<Line> deadline,
             std::optional<uint8_t> address = std::nullopt, std::size_t filled = 0) {
  while (filled < out.size()) {
    uint8_t byte = 0;
    if (line.ReadByte(&byte) == 1) {
      if (filled == 0 && address && byte != *address) {
        // A line that never stops sending other bytes must not hold the wait past its end.
        if (line.Now() > deadline) return false;
        continue;
      }
      out[filled++] = byte;
      continue;
    }
    if (line.Now() > deadline || !line.IsConnected()) return false;
    WaitWithin(line, deadline, out.size() - filled);
  }
  return true;
}

// The line, with the first bytes taken from it kept: a reply that failed is looked at again
// whole, to tell another hub's reply from a damaged one.
template <typename Line>
class KeptBytesLine {
 public:
  explicit KeptBytesLine(Line& line) : line_(line) {}
  int ReadByte(uint8_t* byte) {
    const int got = line_.ReadByte(byte);
    if (got == 1 && count_ < kept_.size()) kept_[count_++] = *byte;
    return got;
  }
  bool WaitReadable(std::chrono::milliseconds timeout) { return line_.WaitReadable(timeout); }
  std::size_t QueuedBytes() { return line_.QueuedBytes(); }
  bool IsConnected() { return line_.IsConnected(); }
  uint32_t Baud() { return line_.Baud(); }
  LineTime<Line> Now() { return line_.Now(); }
  void SleepUntil(LineTime<Line> when) { line_.SleepUntil(when); }

  std::span<const uint8_t> Kept() const { return std::span(kept_).first(count_); }
  // Reads on until `size` bytes are kept or the deadline passes.
  void KeepUpTo(std::size_t size, LineTime<Line> deadline) {
    decltype(kept_) rest{};
    if (size > count_ && size <= kept_.size()) {
      Receive(*this, std::span(rest).first(size - count_), deadline);
    }
  }

 private:
  Line& line_;
  std::array<uint8_t, kReadAllHeaderSize + 255 + kCrcSize> kept_{};  // the longest reply
  std::size_t count_ = 0;
};

// The length of the reply to `function` (or of the exception reply to it) that `kept` begins
// with from an address other than `busAddress`; 0 when its first bytes begin no such reply.
inline std::size_t AnotherAddressReplyLength(std::span<const uint8_t> kept, uint8_t busAddress,
                                             uint8_t function) {
  if (kept.size() < kReadAllHeaderSize || kept[0] == busAddress) return 0;
  const bool exception = kept[1] == (function | kExceptionFlag);
  if (kept[1] != function && !exception) return 0;
  return exception                           ? kExceptionReplySize
         : function == kReadHoldingRegisters ? kReadAllHeaderSize + kept[2] + kCrcSize
                                             : kFrameSize;
}

// True when `kept`, from its first byte, is a whole reply to `function` (or an exception
// reply to it) with a good CRC from an address other than `busAddress`: another hub answered.
// The search for the address has skipped its first byte as noise, so it failed as a time-out or
// a CRC error although nothing was damaged.
inline bool IsReplyFromAnotherAddress(std::span<const uint8_t> kept, uint8_t busAddress,
                                      uint8_t function) {
  const std::size_t total = AnotherAddressReplyLength(kept, busAddress, function);
  return total > 0 && kept.size() >= total && HasValidCrc(kept.first(total));
}

inline PollResult MarkFailed(ChannelTable& values, Outcome outcome) {
  values[0].store(kFailureMark, std::memory_order_relaxed);
  return {outcome, 0};
}

// The read-all reply to a request just sent: received whole, checked, then decoded. Any
// failure marks entry 0 and keeps the rest; a reply too short for one channel is a failure.
template <typename Line>
PollResult ReceiveOwnReadAllReply(Line& line, uint8_t busAddress, float scale,
                                  ChannelTable& values) {
  std::array<uint8_t, kReadAllHeaderSize + 255 + kCrcSize> reply{};
  if (!Receive(line, std::span(reply).first(kReadAllHeaderSize), line.Now() + kHeaderBudget,
               busAddress)) {
    return MarkFailed(values, Outcome::kTimeout);
  }
  const uint8_t function = reply[1];
  // An exception reply is address, function | 0x80, code, CRC: its "count" is the code.
  const std::size_t total =
      (function & kExceptionFlag) ? kExceptionReplySize : kReadAllHeaderSize + reply[2] + kCrcSize;
  const auto restDeadline =
      line.Now() + kRestBudget + WireTime(total - kReadAllHeaderSize, line.Baud());
  if (!Receive(line, std::span(reply).first(total), restDeadline, std::nullopt,
               kReadAllHeaderSize)) {
    return MarkFailed(values, Outcome::kTimeout);
  }
  if (!HasValidCrc(std::span(reply).first(total))) {
    return MarkFailed(values, Outcome::kCrcError);
  }
  if (function & kExceptionFlag) return MarkFailed(values, Outcome::kException);
  if (function != kReadHoldingRegisters) return MarkFailed(values, Outcome::kBadFunction);

  const int byteCount = reply[2];
  if (byteCount < static_cast<int>(kChannelFieldSize)) {
    return MarkFailed(values, Outcome::kNoChannel);
  }
  const int channels = DecodeReadAllData(std::span(reply).subspan(kReadAllHeaderSize, byteCount),
                                         byteCount, scale, values);
  return {Outcome::kGood, channels};
}

// As ReceiveOwnReadAllReply, and a failed reply that was another hub's is named so.
template <typename Line>
PollResult ReceiveReadAllReply(Line& line, uint8_t busAddress, float scale, ChannelTable& values) {
  const auto start = line.Now();
  KeptBytesLine kept(line);
  const PollResult result = ReceiveOwnReadAllReply(kept, busAddress, scale, values);
  if (result.outcome == Outcome::kGood) return result;
  // Another hub's reply holds this hub's address among its data as often as not, and the search
  // may have stopped there and failed before that reply was whole: it gets the budgets this
  // hub's own reply would have had.
  const std::size_t length =
      AnotherAddressReplyLength(kept.Kept(), busAddress, kReadHoldingRegisters);
  if (length > 0) {
    kept.KeepUpTo(length, start + kHeaderBudget + kRestBudget +
                              WireTime(length - kReadAllHeaderSize, line.Baud()));
  }
  if (IsReplyFromAnotherAddress(kept.Kept(), busAddress, kReadHoldingRegisters)) {
    return MarkFailed(values, Outcome::kWrongAddress);
  }
  return result;
}

// Whether `start`, eight bytes taken for an echo, begins a whole read-all reply with a good
// CRC; the reply's rest is read, within `deadline`, to know.
template <typename Line>
bool TookReadAllReply(Line& line, const Frame& start, LineTime<Line> deadline) {
  const std::size_t total = kReadAllHeaderSize + start[2] + kCrcSize;
  if (start[1] != kReadHoldingRegisters || total <= start.size()) return false;
  std::array<uint8_t, kReadAllHeaderSize + 255 + kCrcSize> reply{};
  std::copy(start.begin(), start.end(), reply.begin());
  return Receive(line, std::span(reply).first(total), deadline, std::nullopt, start.size()) &&
         HasValidCrc(std::span(reply).first(total));
}

// The answer to a zero frame just sent. Hubs differ in the value they echo (some read the
// register back after the write, and a zeroing hub clears it), so any well-formed echo of the
// frame's address, function and register counts; an exception reply, to this function or any
// other, is told apart by its length, and so is another hub's answer. A poll's reply that came
// late, and was still arriving when the frame went out, is passed over whole: the echo follows.
template <typename Line>
Outcome ReceiveOwnZeroEcho(Line& line, const Frame& frame) {
  Frame echo{};
  const auto deadline = line.Now() + kEchoBudget;
  for (;;) {
    // Replies that never stop coming must not hold the wait past its end.
    if (line.Now() > deadline) return Outcome::kTimeout;
    if (!Receive(line, std::span(echo).first(kReadAllHeaderSize), deadline, frame[0])) {
      return Outcome::kTimeout;
    }
    if (echo[1] & kExceptionFlag) {
      if (!Receive(line, std::span(echo).first(kExceptionReplySize), deadline, std::nullopt,
                   kReadAllHeaderSize)) {
        return Outcome::kTimeout;
      }
      return HasValidCrc(std::span(echo).first(kExceptionReplySize)) ? Outcome::kException
                                                                     : Outcome::kCrcError;
    }
    if (!Receive(line, echo, deadline, std::nullopt, kReadAllHeaderSize)) {
      return Outcome::kTimeout;
    }
    if (HasValidCrc(echo)) break;
    if (!TookReadAllReply(line, echo, deadline)) {
      return line.Now() > deadline ? Outcome::kTimeout : Outcome::kCrcError;
    }
  }
  const bool sameRegister = echo[1] == frame[1] && echo[2] == frame[2] && echo[3] == frame[3];
  return sameRegister ? Outcome::kGood : Outcome::kBadEcho;
}

template <typename Line>
Outcome ReceiveZeroEcho(Line& line, const Frame& frame) {
  KeptBytesLine kept(line);
  const Outcome outcome = ReceiveOwnZeroEcho(kept, frame);
  if (outcome != Outcome::kGood && IsReplyFromAnotherAddress(kept.Kept(), frame[0], frame[1])) {
    return Outcome::kWrongAddress;
  }
  return outcome;
}

}  // namespace tarvix
