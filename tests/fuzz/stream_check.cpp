/*
 * Turns fuzz input into a script of timed bytes, plays it to the receive code through a
 * ScriptedLine, and judges the result against the same bytes searched without their timing. One
 * run covers one exchange, either a read-all reply or a zero echo. Both checks bound the virtual
 * time and the number of line calls, then ask that whatever was accepted really occurs in the
 * stream. A receive that fails is an allowed outcome.
 */
#include "stream_check.h"

#include <cstring>
#include <vector>

#include "hub/receive.h"
#include "scripted_line.h"

namespace tarvix::fuzz {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kAddress = 128;
constexpr float kScale = 0.001f;
// No decoded field reaches it: 2^24 counts at 0.001 mm stop below 16778.
constexpr float kUntouched = 1e30f;
// Receive loops must wait, not spin: a generous bound on line calls per exchange.
constexpr std::size_t kMaxLineCalls = 20000;

// The arrivals and the plain bytes hold the same data in the same order; the first drives the
// line, the second is searched afterwards. Input shorter than two bytes leaves these defaults,
// which is a read-all on a silent line.
struct Script {
  bool zero = false;
  uint32_t baud = 38400;
  int channel = 1;
  std::vector<std::pair<ScriptedLine::TimePoint, uint8_t>> arrivals;
  std::vector<uint8_t> bytes;
};

// For example, 05 00 0A 02 AA BB selects the zero echo (bit 0), 38400 baud (bits 1-2 give 2) and
// channel 1, then delivers AA and BB together at 1000 us.
Script Parse(std::span<const uint8_t> input) {
  Script script;
  if (input.size() < 2) return script;
  script.zero = input[0] & 1;
  // Four entries cover both bits, so the index is always in range; 38400 simply comes up twice.
  static constexpr uint32_t kRates[] = {9600, 19200, 38400, 38400};
  script.baud = kRates[(input[0] >> 1) & 3];
  script.channel = 1 + input[1] % kChannelCount;
  ScriptedLine::TimePoint at{};
  std::size_t i = 2;
  while (i + 2 <= input.size()) {
    // Gaps add up, so arrival times never go backwards, as ScriptedLine needs when it looks only
    // at the next byte.
    at += std::chrono::microseconds(100 * input[i]);
    // A last chunk that claims more bytes than remain is cut to what is there.
    const std::size_t length = std::min<std::size_t>(input[i + 1], input.size() - i - 2);
    for (std::size_t k = 0; k < length; ++k) {
      script.arrivals.emplace_back(at, input[i + 2 + k]);
      script.bytes.push_back(input[i + 2 + k]);
    }
    i += 2 + length;
  }
  return script;
}

// Bytes are compared so that a NaN matches itself and 0.0 differs from -0.0.
bool Same(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether the table holds exactly what the valid reply at `at` carries.
bool CarriedBy(const std::vector<uint8_t>& s, std::size_t at, const ChannelTable& values) {
  const int count = s[at + 2];
  // A valid reply with no data bytes is expected to set channel 1 to zero and leave the others
  // alone.
  if (count == 0) {
    if (!Same(values[0].load(), 0.0f)) return false;
    for (std::size_t i = 1; i < kChannelCount; ++i) {
      if (!Same(values[i].load(), kUntouched)) return false;
    }
    return true;
  }
  // The division drops an incomplete last field, and fields beyond the table are ignored.
  const std::size_t fields = std::min<std::size_t>(count / kChannelFieldSize, kChannelCount);
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const float expected =
        i < fields ? DecodeChannelField(std::span(s).subspan(at + 3 + 4 * i).first<4>(), kScale)
                   : kUntouched;
    if (!Same(values[i].load(), expected)) return false;
  }
  return true;
}

std::string CheckReadAll(const Script& script) {
  ChannelTable values;
  // The fill value tells a channel that was never written from one that was.
  for (auto& v : values) v.store(kUntouched);
  ScriptedLine line(script.arrivals, script.baud);
  const auto start = line.Now();
  const Outcome outcome = ReceiveReadAllReply(line, kAddress, kScale, values).outcome;
  // The byte count is a single byte, so 255 data bytes and the CRC are the longest rest of a
  // reply.
  const auto took = line.Now() - start;
  // Each budget may run to the next whole millisecond and one tick beyond.
  const auto limit = kHeaderBudget + kRestBudget + 4ms + WireTime(255 + kCrcSize, script.baud);
  if (took > limit) {
    return "read-all exceeded its budget: " + std::to_string(took.count()) + " us of " +
           std::to_string(std::chrono::microseconds(limit).count());
  }
  // The virtual clock moves only when the receiver waits or sleeps, so polling without waiting
  // shows up here and not in the time taken.
  if (line.Calls() > kMaxLineCalls) return "read-all spun on the line";
  if (outcome != Outcome::kGood) {
    if (!Same(values[0].load(), kFailureMark)) return "failed poll without the mark";
    for (std::size_t i = 1; i < kChannelCount; ++i) {
      if (!Same(values[i].load(), kUntouched)) return "failed poll changed a value";
    }
    return {};
  }
  const auto& s = script.bytes;
  // Noise may come before the reply and several valid replies may be present, so every start is
  // tried until one explains the table. Five bytes are the shortest reply: address, function,
  // count and two of CRC.
  for (std::size_t at = 0; at + 5 <= s.size(); ++at) {
    if (s[at] != kAddress || s[at + 1] != kReadHoldingRegisters) continue;
    const std::size_t total = 5 + s[at + 2];
    if (at + total > s.size() || !HasValidCrc(std::span(s).subspan(at, total))) continue;
    if (CarriedBy(s, at, values)) return {};
  }
  return "values that no valid reply in the stream carried";
}

std::string CheckZeroEcho(const Script& script) {
  const Frame frame = BuildZeroFrame(kAddress, script.channel);
  ScriptedLine line(script.arrivals, script.baud);
  const auto start = line.Now();
  const bool echoed = ReceiveZeroEcho(line, frame) == Outcome::kGood;
  if (line.Now() - start > kEchoBudget + 2ms) return "zero echo exceeded its budget";
  if (line.Calls() > kMaxLineCalls) return "zero echo spun on the line";
  // Without an accepted echo there is nothing to look for in the stream.
  if (!echoed) return {};
  const auto& s = script.bytes;
  // Any value may come back, but address, function and register are those of the frame.
  for (std::size_t at = 0; at + kFrameSize <= s.size(); ++at) {
    const auto begin = s.begin() + static_cast<std::ptrdiff_t>(at);
    if (std::equal(frame.begin(), frame.begin() + 4, begin) &&
        HasValidCrc(std::span(s).subspan(at, kFrameSize))) {
      return {};
    }
  }
  return "echo accepted that the stream did not hold";
}

}  // namespace

std::string CheckStream(std::span<const uint8_t> input) {
  const Script script = Parse(input);
  return script.zero ? CheckZeroEcho(script) : CheckReadAll(script);
}

}  // namespace tarvix::fuzz
