// Replies from another address, over a scripted line: a whole, well-formed reply of another
// hub is named as one, not as the CRC error or time-out of the search for this hub's address;
// a damaged one stays what it was, and this hub's reply after another's is still taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/receive.h"
#include "scripted_line.h"

namespace tarvix {
namespace {

using fuzz::ScriptedLine;

constexpr uint8_t kAddress = 128;
constexpr uint8_t kOther = 12;

std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
  const uint16_t crc = Crc16Modbus(bytes);
  bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<uint8_t>(crc >> 8));
  return bytes;
}

// A read-all reply of 60 channels, channel c reading c counts; 0x80 nowhere in it, so that the
// search for address 128 finds nothing but what a case puts there.
std::vector<uint8_t> ReadAllReply(uint8_t address) {
  std::vector<uint8_t> bytes{address, kReadHoldingRegisters, 240};
  for (int c = 1; c <= kChannelCount; ++c) {
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, static_cast<uint8_t>(c)});
  }
  return WithCrc(std::move(bytes));
}

// The same with channel 7 reading 0x800002 counts: the search for address 128 stops inside the
// data and takes 0x80 0x00 0x02 for a header, whose short reply then fails its CRC.
std::vector<uint8_t> ReadAllReplyWithTheAddressInIt(uint8_t address) {
  std::vector<uint8_t> bytes = ReadAllReply(address);
  bytes.resize(bytes.size() - kCrcSize);
  const std::size_t channel7 = kReadAllHeaderSize + 6 * kChannelFieldSize;
  bytes[channel7 + 1] = kAddress;
  bytes[channel7 + 3] = 0x02;
  return WithCrc(std::move(bytes));
}

std::vector<uint8_t> Bytes(const Frame& frame) {
  return {frame.begin(), frame.end()};
}

std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes) {
  bytes.back() ^= 0x01;
  return bytes;
}

std::vector<uint8_t> Then(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct AddressCase {
  const char* name;
  bool zero;  // the answer to a zero frame; else to a read-all
  std::vector<uint8_t> answer;
  Outcome outcome;
};

class ReplyAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ReplyAddress, NamesAnotherHubsReply) {
  const AddressCase& c = GetParam();
  std::vector<std::pair<ScriptedLine::TimePoint, uint8_t>> arrivals;
  ScriptedLine::TimePoint at{std::chrono::milliseconds(5)};
  for (uint8_t byte : c.answer) {
    arrivals.emplace_back(at, byte);
    at += std::chrono::microseconds(290);
  }
  ScriptedLine line(std::move(arrivals), 38400);
  if (c.zero) {
    EXPECT_EQ(ReceiveZeroEcho(line, BuildZeroFrame(kAddress, 37)), c.outcome);
    return;
  }
  ChannelTable values;
  const PollResult result = ReceiveReadAllReply(line, kAddress, 1.0f, values);
  EXPECT_EQ(result.outcome, c.outcome);
  if (c.outcome == Outcome::kGood) {
    EXPECT_EQ(result.channels, kChannelCount);
    EXPECT_EQ(values[59].load(), 60.0f);
  } else {
    EXPECT_EQ(values[0].load(), kFailureMark);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReplyAddress,
    ::testing::Values(
        AddressCase{"ReadAllFromAnother", false, ReadAllReply(kOther), Outcome::kWrongAddress},
        AddressCase{"ReadAllExceptionFromAnother", false,
                    WithCrc({kOther, kReadHoldingRegisters | kExceptionFlag, 0x04}),
                    Outcome::kWrongAddress},
        AddressCase{"ReadAllFromAnotherDamaged", false, Damaged(ReadAllReply(kOther)),
                    Outcome::kTimeout},
        AddressCase{"ReadAllFromAnotherWithThisAddressInIt", false,
                    ReadAllReplyWithTheAddressInIt(kOther), Outcome::kWrongAddress},
        AddressCase{"ReadAllFromAnotherDamagedWithThisAddressInIt", false,
                    Damaged(ReadAllReplyWithTheAddressInIt(kOther)), Outcome::kCrcError},
        AddressCase{"ReadAllOwnAfterAnothers", false,
                    Then(ReadAllReply(kOther), ReadAllReply(kAddress)), Outcome::kGood},
        AddressCase{"ReadAllOwnDamaged", false, Damaged(ReadAllReply(kAddress)),
                    Outcome::kCrcError},
        AddressCase{"ZeroEchoFromAnother", true, Bytes(BuildZeroFrame(kOther, 37)),
                    Outcome::kWrongAddress},
        AddressCase{"ZeroExceptionFromAnother", true,
                    WithCrc({kOther, kWriteSingleRegister | kExceptionFlag, 0x02}),
                    Outcome::kWrongAddress},
        AddressCase{"ZeroEchoFromAnotherDamaged", true, Damaged(Bytes(BuildZeroFrame(kOther, 37))),
                    Outcome::kTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvix
