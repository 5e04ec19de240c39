// The answer to a zero frame, over a scripted line: what the hub sent decides the outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/receive.h"
#include "scripted_line.h"

namespace tarvix {
namespace {

using fuzz::ScriptedLine;

constexpr uint8_t kAddress = 128;
// The table's register 72 belongs to this frame: (37 - 1) * 2 = 72, two registers to a channel.
const Frame kSent = BuildZeroFrame(kAddress, 37);

// Modbus RTU sends the CRC low byte first, unlike its registers: a CRC of 0x1234 goes out as 34
// 12.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
  const uint16_t crc = Crc16Modbus(bytes);
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

std::vector<uint8_t> Bytes(const Frame& frame) {
  return {frame.begin(), frame.end()};
}

// The answer holds the raw bytes on the line, CRC included. The name becomes part of the test's
// name, so it must be unique and hold just letters, digits and underscores.
struct EchoCase {
  const char* name;
  std::vector<uint8_t> answer;
  Outcome outcome;
};

class ZeroEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ZeroEcho, IsJudgedByAddressFunctionRegisterAndCrc) {
  std::vector<std::pair<ScriptedLine::TimePoint, uint8_t>> arrivals;
  ScriptedLine::TimePoint at{std::chrono::milliseconds(5)};
  for (uint8_t byte : GetParam().answer) {
    arrivals.emplace_back(at, byte);
    // At 38400 baud a character of 11 bits takes about 286 us, so the bytes arrive nearly back to
    // back, the first at 5 ms.
    at += std::chrono::microseconds(300);
  }
  ScriptedLine line(std::move(arrivals), 38400);
  EXPECT_EQ(ReceiveZeroEcho(line, kSent), GetParam().outcome);
  // Measured on the line's own clock from its epoch, so the bound holds for the cases that end in
  // a time-out too.
  EXPECT_LE(line.Now().time_since_epoch(), kEchoBudget + std::chrono::milliseconds(2));
}

std::vector<uint8_t> Prefixed(std::vector<uint8_t> prefix, const std::vector<uint8_t>& rest) {
  prefix.insert(prefix.end(), rest.begin(), rest.end());
  return prefix;
}

// Flips one bit of the last byte, the high half of the CRC, so address and function stay right and
// the CRC alone gives the frame away. The bytes must not be empty.
std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes) {
  bytes.back() ^= 0x01;
  return bytes;
}

// A read-all reply of twelve channels.
std::vector<uint8_t> LatePollReply() {
  std::vector<uint8_t> reply = {kAddress, kReadHoldingRegisters, 48};
  // Values stay below 48, so the payload never holds the address 128 and cannot look like the
  // start of another frame.
  for (int i = 0; i < 48; ++i) reply.push_back(static_cast<uint8_t>(i % 4 == 0 ? 0 : i));
  return WithCrc(std::move(reply));
}

// The value is not compared: register 72 with 0 is good, register 74 is not. A late poll reply
// with a right CRC is passed over, but a damaged one ends the wait with kCrcError even though a
// good echo follows. Four bytes of an eight-byte echo count as a time-out, not as a CRC error.
INSTANTIATE_TEST_SUITE_P(
    Answers, ZeroEcho,
    ::testing::Values(
        EchoCase{"ExactEcho", Bytes(kSent), Outcome::kGood},
        EchoCase{"RegisterReadBackAsZero",
                 Bytes(BuildRequestFrame(kAddress, kWriteSingleRegister, 72, 0)), Outcome::kGood},
        EchoCase{"NoiseBeforeTheEcho", Prefixed({0x00, 0xFF}, Bytes(kSent)), Outcome::kGood},
        EchoCase{"OtherRegister", Bytes(BuildRequestFrame(kAddress, kWriteSingleRegister, 74, 1)),
                 Outcome::kBadEcho},
        EchoCase{"OtherFunction", Bytes(BuildRequestFrame(kAddress, kReadHoldingRegisters, 72, 1)),
                 Outcome::kBadEcho},
        EchoCase{"ExceptionReply", WithCrc({kAddress, 0x86, 0x02}), Outcome::kException},
        EchoCase{"DamagedException", {kAddress, 0x86, 0x02, 0x00, 0x00}, Outcome::kCrcError},
        // An exception is five bytes whichever function it names: never waited for as eight.
        EchoCase{"ExceptionOfAnotherFunction", WithCrc({kAddress, 0x83, 0x02}),
                 Outcome::kException},
        EchoCase{"DamagedEcho", Damaged(Bytes(kSent)), Outcome::kCrcError},
        // A poll's reply that came after its time-out, still arriving when the zero went out.
        EchoCase{"LatePollReplyBeforeTheEcho", Prefixed(LatePollReply(), Bytes(kSent)),
                 Outcome::kGood},
        EchoCase{"LatePollReplyAndNoEcho", LatePollReply(), Outcome::kTimeout},
        EchoCase{"DamagedPollReplyBeforeTheEcho", Prefixed(Damaged(LatePollReply()), Bytes(kSent)),
                 Outcome::kCrcError},
        EchoCase{"Silence", {}, Outcome::kTimeout},
        EchoCase{"CutShort", {kAddress, 0x06, 0x00, 0x48}, Outcome::kTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvix
