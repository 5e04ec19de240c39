#include "hub/transactions.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace tarvix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBitsPerCharacter = 11;  // start, 8 data, parity or second stop, stop
constexpr auto kAdapterFlushMargin = std::chrono::milliseconds(50);

std::chrono::microseconds WireTime(std::size_t bytes, uint32_t baud) {
  return std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerCharacter * 1'000'000 /
                                   std::max<uint32_t>(baud, 1));
}

// A budget is spent once more than its length has passed, so wait one tick beyond it.
// Waits for the next byte, then lets the `missing` bytes after it gather at the line's pace
// instead of waking for each of them.
void WaitWithin(SerialPort& port, Clock::time_point deadline, std::size_t missing) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() < 0 || !port.WaitReadable(left + std::chrono::milliseconds(1))) return;
  if (missing > 1) {
    std::this_thread::sleep_until(
        std::min(deadline, Clock::now() + WireTime(missing - 1, port.baud)));
  }
}

// Takes bytes until `out` is full, dropping leading bytes that differ from `address` when
// `address` is given. False when the deadline passes first.
bool Receive(SerialPort& port, std::span<uint8_t> out, Clock::time_point deadline,
             std::optional<uint8_t> address = std::nullopt, std::size_t filled = 0) {
  while (filled < out.size()) {
    uint8_t byte = 0;
    if (port.ReadByte(&byte) == 1) {
      if (filled == 0 && address && byte != *address) continue;
      out[filled++] = byte;
      continue;
    }
    if (Clock::now() > deadline || !port.IsConnected()) return false;
    WaitWithin(port, deadline, out.size() - filled);
  }
  return true;
}

PollOutcome MarkFailed(ChannelTable& values, PollOutcome outcome) {
  values[0].store(kTimeoutMark, std::memory_order_relaxed);
  return outcome;
}

// Puts the polling flag back on every way out of a zero command.
class PollingRestore {
 public:
  explicit PollingRestore(PollingGate& gate) : gate_(gate), was_(gate.Exchange(false)) {}
  ~PollingRestore() { gate_.Exchange(was_); }
  PollingRestore(const PollingRestore&) = delete;
  PollingRestore& operator=(const PollingRestore&) = delete;

 private:
  PollingGate& gate_;
  bool was_;
};

}  // namespace

std::string_view DescribeOutcome(PollOutcome outcome) {
  switch (outcome) {
    case PollOutcome::kGood:
      return "good";
    case PollOutcome::kTimeout:
      return "time-out: the hub did not answer in time";
    case PollOutcome::kCrcError:
      return "CRC error: the reply was corrupted";
    case PollOutcome::kException:
      return "exception: the hub refused the request";
    case PollOutcome::kBadFunction:
      return "bad reply: unexpected function code";
    case PollOutcome::kNotSent:
      return "not sent: the port is not connected or the write failed";
  }
  return "unknown";
}

PollOutcome PollAllChannels(SharedPort& link, uint8_t busAddress, float scale,
                            ChannelTable& values) {
  std::lock_guard lock(link.lock);
  SerialPort* port = link.port.get();
  if (port == nullptr || !port->IsConnected()) return PollOutcome::kNotSent;
  // Whatever is queued now answers nothing we are about to ask.
  port->DiscardInput();
  if (!port->WriteFrame(BuildReadAllFrame(busAddress))) return PollOutcome::kNotSent;

  std::array<uint8_t, kReadAllHeaderSize + 255 + kCrcSize> reply{};
  if (!Receive(*port, std::span(reply).first(kReadAllHeaderSize), Clock::now() + kHeaderBudget,
               busAddress)) {
    return MarkFailed(values, PollOutcome::kTimeout);
  }
  const uint8_t function = reply[1];
  // An exception reply is address, function | 0x80, code, CRC: its "count" is the code.
  const std::size_t total =
      (function & kExceptionFlag) ? kExceptionReplySize : kReadAllHeaderSize + reply[2] + kCrcSize;
  const auto restDeadline =
      Clock::now() + kRestBudget + WireTime(total - kReadAllHeaderSize, port->baud);
  if (!Receive(*port, std::span(reply).first(total), restDeadline, std::nullopt,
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

ZeroOutcome ZeroChannel(int channel, SharedPort& link, uint8_t busAddress, PollingGate& polling) {
  PollingRestore restore(polling);
  // The pause is a minimum; the port lock below waits out a poll still under way.
  std::this_thread::sleep_for(kZeroPause);
  std::lock_guard lock(link.lock);
  SerialPort* port = link.port.get();
  if (port == nullptr) return ZeroOutcome::kNoPort;
  if (channel < 1 || channel > kChannelCount || !port->IsConnected()) return ZeroOutcome::kNotSent;
  const Frame frame = BuildZeroFrame(busAddress, channel);
  port->DiscardInput();
  if (!port->WriteFrame(frame)) return ZeroOutcome::kNotSent;
  Frame echo{};
  if (!Receive(*port, echo, Clock::now() + kEchoBudget, busAddress)) return ZeroOutcome::kNoEcho;
  return echo == frame ? ZeroOutcome::kEchoed : ZeroOutcome::kNoEcho;
}

bool SendSettingsFrame(const Frame& frame, SharedPort& link, PollingGate& polling) {
  polling.Exchange(false);
  std::this_thread::sleep_for(kSettingsPause);
  std::lock_guard lock(link.lock);
  SerialPort* port = link.port.get();
  if (port == nullptr || !port->IsConnected()) return false;
  port->DiscardInput();
  if (!port->WriteFrame(frame) || !port->Drain()) return false;
  // The frame must be on the wire before the caller reopens the port at new settings, and
  // USB adapters may still hold it in their own buffer when the drain returns.
  std::this_thread::sleep_for(WireTime(kFrameSize, port->baud) + kAdapterFlushMargin);
  return true;
}

}  // namespace tarvix
