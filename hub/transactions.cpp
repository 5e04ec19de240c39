#include "hub/transactions.h"

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hub/wire_trace.h"

namespace tarvix {
namespace {

constexpr auto kAdapterFlushMargin = std::chrono::milliseconds(50);

// The port on the steady clock. With the wire trace on, it keeps the bytes it hands
// out, so the reply goes into the trace as one line.
class PortLine {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PortLine(HubLink& port) : port_(port), tracing_(WireTraceOn()) {}
  int ReadByte(uint8_t* byte) {
    const int got = port_.ReadByte(byte);
    if (got == 1 && tracing_) received_.push_back(*byte);
    return got;
  }
  bool WaitReadable(std::chrono::milliseconds timeout) { return port_.WaitReadable(timeout); }
  std::size_t QueuedBytes() const { return port_.QueuedBytes(); }
  bool IsConnected() const { return port_.IsConnected(); }
  uint32_t Baud() const { return port_.Baud(); }
  Clock::time_point Now() const { return Clock::now(); }
  void SleepUntil(Clock::time_point when) { std::this_thread::sleep_until(when); }
  // Everything read, the bytes dropped before the reply's address among them.
  void TraceReceived() const {
    if (!received_.empty()) TraceFrame("rx", received_);
  }

 private:
  HubLink& port_;
  const bool tracing_;
  std::vector<uint8_t> received_;
};

// Sends a request; whatever was queued before it answers nothing it asks.
bool Send(HubLink& port, const Frame& frame) {
  port.DiscardInput();
  TraceFrame("tx", frame);
  return port.WriteFrame(frame);
}

Outcome Traced(std::string_view transaction, Outcome outcome) {
  if (WireTraceOn()) {
    TraceWire(std::string(transaction) + ": " + std::string(DescribeOutcome(outcome)));
  }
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

PollResult PollAllChannels(SharedPort& link, uint8_t busAddress, float scale,
                           ChannelTable& values) {
  std::lock_guard lock(link.lock);
  HubLink* port = link.port.get();
  if (port == nullptr || !port->IsConnected() || !Send(*port, BuildReadAllFrame(busAddress))) {
    return {Traced("poll", Outcome::kNotSent), 0};
  }
  PortLine line(*port);
  const PollResult result = ReceiveReadAllReply(line, busAddress, scale, values);
  line.TraceReceived();
  if (result.outcome == Outcome::kGood && WireTraceOn()) {
    TraceWire("poll: good (" + std::to_string(result.channels) + " channels)");
  } else {
    Traced("poll", result.outcome);
  }
  return result;
}

Outcome ZeroChannel(int channel, SharedPort& link, uint8_t busAddress, PollingGate& polling) {
  if (channel < 1 || channel > kChannelCount) return Traced("zero", Outcome::kOutOfRange);
  PollingRestore restore(polling);
  // The pause is a minimum; the port lock below waits out a poll still under way.
  std::this_thread::sleep_for(kZeroPause);
  std::lock_guard lock(link.lock);
  HubLink* port = link.port.get();
  const Frame frame = BuildZeroFrame(busAddress, channel);
  if (port == nullptr || !port->IsConnected() || !Send(*port, frame)) {
    return Traced("zero", Outcome::kNotSent);
  }
  PortLine line(*port);
  const Outcome outcome = ReceiveZeroEcho(line, frame);
  line.TraceReceived();
  return Traced("zero", outcome);
}

Outcome SendSettingsFrame(const Frame& frame, SharedPort& link, PollingGate& polling) {
  polling.Exchange(false);
  std::this_thread::sleep_for(kSettingsPause);
  std::lock_guard lock(link.lock);
  HubLink* port = link.port.get();
  if (port == nullptr || !port->IsConnected() || !Send(*port, frame) || !port->Drain()) {
    return Traced("settings", Outcome::kNotSent);
  }
  // The frame must be on the wire before the caller reopens the port at new settings, and
  // USB adapters may still hold it in their own buffer when the drain returns.
  std::this_thread::sleep_for(WireTime(kFrameSize, port->Baud()) + kAdapterFlushMargin);
  return Traced("settings", Outcome::kGood);
}

}  // namespace tarvix
