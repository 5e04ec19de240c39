#include "hub/transactions.h"

#include <thread>

namespace tarvix {
namespace {

constexpr auto kAdapterFlushMargin = std::chrono::milliseconds(50);

// The serial port on the steady clock.
class PortLine {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PortLine(SerialPort& port) : port_(port) {}
  int ReadByte(uint8_t* byte) { return port_.ReadByte(byte); }
  bool WaitReadable(std::chrono::milliseconds timeout) { return port_.WaitReadable(timeout); }
  bool IsConnected() const { return port_.IsConnected(); }
  uint32_t Baud() const { return port_.Baud(); }
  Clock::time_point Now() const { return Clock::now(); }
  void SleepUntil(Clock::time_point when) { std::this_thread::sleep_until(when); }

 private:
  SerialPort& port_;
};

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

PollResult PollAllChannels(SharedPort& link, uint8_t busAddress, float scale,
                           ChannelTable& values) {
  std::lock_guard lock(link.lock);
  SerialPort* port = link.port.get();
  if (port == nullptr || !port->IsConnected()) return {Outcome::kNotSent, 0};
  // Whatever is queued now answers nothing we are about to ask.
  port->DiscardInput();
  if (!port->WriteFrame(BuildReadAllFrame(busAddress))) return {Outcome::kNotSent, 0};

  PortLine line(*port);
  return ReceiveReadAllReply(line, busAddress, scale, values);
}

Outcome ZeroChannel(int channel, SharedPort& link, uint8_t busAddress, PollingGate& polling) {
  if (channel < 1 || channel > kChannelCount) return Outcome::kOutOfRange;
  PollingRestore restore(polling);
  // The pause is a minimum; the port lock below waits out a poll still under way.
  std::this_thread::sleep_for(kZeroPause);
  std::lock_guard lock(link.lock);
  SerialPort* port = link.port.get();
  if (port == nullptr || !port->IsConnected()) return Outcome::kNotSent;
  const Frame frame = BuildZeroFrame(busAddress, channel);
  port->DiscardInput();
  if (!port->WriteFrame(frame)) return Outcome::kNotSent;
  PortLine line(*port);
  return ReceiveZeroEcho(line, frame);
}

Outcome SendSettingsFrame(const Frame& frame, SharedPort& link, PollingGate& polling) {
  polling.Exchange(false);
  std::this_thread::sleep_for(kSettingsPause);
  std::lock_guard lock(link.lock);
  SerialPort* port = link.port.get();
  if (port == nullptr || !port->IsConnected()) return Outcome::kNotSent;
  port->DiscardInput();
  if (!port->WriteFrame(frame) || !port->Drain()) return Outcome::kNotSent;
  // The frame must be on the wire before the caller reopens the port at new settings, and
  // USB adapters may still hold it in their own buffer when the drain returns.
  std::this_thread::sleep_for(WireTime(kFrameSize, port->Baud()) + kAdapterFlushMargin);
  return Outcome::kGood;
}

}  // namespace tarvix
