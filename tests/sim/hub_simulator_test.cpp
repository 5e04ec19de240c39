// The simulated hub as a client on its pty sees it.
#include "sim/hub_simulator.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "hub/frames.h"
#include "pty_client.h"

namespace tarvix::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using simtest::PtyClient;

// The address a hub answers to when the options name none: tests that call Start() without one
// reach it at 128, which is 0x80 on the wire.
constexpr uint8_t kHub = 128;
// Three header bytes (address, function, byte count), then 60 channels of 4 bytes, then the 2 CRC
// bytes: 245 in all.
constexpr std::size_t kFullReply = 3 + 240 + 2;

Bytes ToBytes(const Frame& frame) {
  return Bytes(frame.begin(), frame.end());
}

// Appends the CRC low byte first, the order Modbus puts it on the wire: a CRC of 0x1234 goes out
// as 34 12. Expected replies built this way can be compared with received ones byte for byte.
Bytes WithCrc(Bytes body) {
  const uint16_t crc = Crc16Modbus(body);
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  return body;
}

// The channel fields of a read-all reply, as counts.
std::vector<int32_t> Counts(const Bytes& reply) {
  std::vector<int32_t> counts;
  if (reply.size() < 3) return counts;
  // The byte count inside the reply decides where the data ends, which keeps the CRC out of the
  // last channel. The cap at the real size keeps a reply that was cut short from being read past
  // its end.
  const std::size_t end = std::min<std::size_t>(3 + reply[2], reply.size());
  // A field of fewer than 4 bytes at the end is dropped, so 6 data bytes give one count.
  for (std::size_t at = 3; at + 4 <= end; at += 4) {
    const int32_t magnitude = (reply[at + 1] << 16) | (reply[at + 2] << 8) | reply[at + 3];
    // Any nonzero sign byte means negative: 01 00 01 F4 decodes to -500 and 00 00 01 F4 to 500.
    counts.push_back(reply[at] ? -magnitude : magnitude);
  }
  return counts;
}

// Distinct for every channel, both signs.
int32_t CountsFor(int channel) {
  // Channel 1 gives -997, channel 2 gives 1994, channel 60 gives 59820. None is 0 for channels 1
  // to 60, so a channel that was zeroed cannot be confused with one left alone, and a swapped pair
  // shows up.
  return (channel % 2 ? -1 : 1) * channel * 997;
}

// The field bytes as the hub documents them: sign byte, then 24 bits high byte first.
Bytes Field(int32_t counts) {
  // The sign travels in its own byte, so the magnitude is sent plain and not as two's complement:
  // -997 becomes 01 00 03 E5. The caller keeps the magnitude within 24 bits, since higher bits are
  // cut off here.
  const uint32_t magnitude = static_cast<uint32_t>(counts < 0 ? -counts : counts);
  return {static_cast<uint8_t>(counts < 0 ? 1 : 0), static_cast<uint8_t>(magnitude >> 16),
          static_cast<uint8_t>(magnitude >> 8), static_cast<uint8_t>(magnitude)};
}

// CPU time used by all threads of the process together, which includes the simulator's serving
// thread. Time spent asleep does not count, so the difference across a sleep shows whether some
// thread kept running.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One simulator and one client on its slave.
struct Rig {
  // Null until Start. The client is declared after the hub and so is destroyed before it.
  std::unique_ptr<HubSimulator> hub;
  PtyClient client;

  // Starts the hub first, because the slave path exists only from then on, and then opens the
  // client with the same baud and parity as the hub. Tests of a mismatch reconfigure the client
  // afterwards. Returns void because the ASSERT macros need that.
  void Start(HubOptions options) {
    hub = std::make_unique<HubSimulator>(options);
    std::string error;
    ASSERT_TRUE(hub->Start(&error)) << error;
    const std::string failed = client.Open(hub->SlavePath(), options.baud, options.parityCode);
    ASSERT_TRUE(failed.empty()) << failed;
  }
  // Holds each channel at a known value, so a later reading can be checked exactly in spite of the
  // drift that unpinned channels have.
  void PinAll() {
    for (int c = 1; c <= kChannelCount; ++c) hub->SetChannelCounts(c, CountsFor(c));
  }
  // The hub counts a request just after its answer is out; waiting for the count keeps a
  // later SentFor from taking this request's count for its own.
  Bytes Ask(const Frame& request) {
    // Taken before the send: a quick hub could otherwise have counted this request already, and
    // the wait would then be for one more that does not come.
    const uint64_t before = hub->Stats().requests;
    EXPECT_TRUE(client.Send(request));
    Bytes reply = client.ReadReply();
    EXPECT_TRUE(hub->WaitForRequests(before + 1, 5s));
    return reply;
  }
  Bytes ReadAll(uint8_t address = kHub) { return Ask(BuildReadAllFrame(address)); }
  // Everything the hub sent for one well-formed request, however little.
  Bytes SentFor(const Frame& request) {
    const uint64_t before = hub->Stats().requests;
    EXPECT_TRUE(client.Send(request));
    EXPECT_TRUE(hub->WaitForRequests(before + 1, 5s));
    return client.TakeQueued();
  }
};

class Simulator : public ::testing::Test, protected Rig {
 protected:
  // Hides the base version to give it a default argument, so a test can write Start() for a hub
  // with default options.
  void Start(HubOptions options = {}) { Rig::Start(std::move(options)); }
};

TEST_F(Simulator, ReadAllAnswersSixtyChannelsWithAValidCrc) {
  Start();
  const Bytes reply = ReadAll();
  ASSERT_EQ(reply.size(), kFullReply);
  EXPECT_EQ(reply[0], kHub);
  EXPECT_EQ(reply[1], 0x03);
  EXPECT_EQ(reply[2], 240);
  EXPECT_TRUE(HasValidCrc(reply));
  // Compares what the client decodes with the hub's own record of what it last sent, since the
  // drifting values are not known in advance.
  EXPECT_EQ(Counts(reply), hub->LastSentCounts());
  EXPECT_EQ(hub->ReceivedFrames(), std::vector<Frame>{BuildReadAllFrame(kHub)});
  const HubStats stats = hub->Stats();
  EXPECT_EQ(stats.requests, 1u);
  EXPECT_EQ(stats.readAllAnswered, 1u);
  EXPECT_EQ(stats.faultsInjected, 0u);
}

// Each case is pinned to its own channel, case 0 to channel 1 and so on, so one read-all reply
// checks them all. The largest magnitude that fits is 16777215, in both signs.
TEST_F(Simulator, PinnedReadingsGoOutAsSignByteAndTwentyFourBitMagnitude) {
  const struct {
    int32_t pinned;
    Bytes field;
  } cases[] = {
      {500, {0x00, 0x00, 0x01, 0xF4}},
      {-500, {0x01, 0x00, 0x01, 0xF4}},
      {0, {0x00, 0x00, 0x00, 0x00}},
      {(1 << 24) - 1, {0x00, 0xFF, 0xFF, 0xFF}},
      {-((1 << 24) - 1), {0x01, 0xFF, 0xFF, 0xFF}},
      {1 << 24, {0x00, 0xFF, 0xFF, 0xFF}},  // beyond 24 bits: clamped, never wrapped
  };
  Start();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    hub->SetChannelCounts(static_cast<int>(i) + 1, cases[i].pinned);
  }
  const Bytes reply = ReadAll();
  ASSERT_EQ(reply.size(), kFullReply);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Field i takes up bytes 3+4i to 6+4i of the reply: case 1, on channel 2, is found at bytes 7
    // to 10.
    EXPECT_EQ(Bytes(reply.begin() + 3 + 4 * i, reply.begin() + 7 + 4 * i), cases[i].field)
        << cases[i].pinned;
  }
}

// Reads the unpinned channels 400 times and judges each channel over its whole history. The limits
// are on range, typical change and largest change, not on exact values, so the way the drift is
// made can change without breaking the test.
TEST_F(Simulator, ChannelsDriftSlowlyWithinTheProbeRange) {
  Start();
  std::vector<std::vector<int32_t>> history;
  for (int i = 0; i < 400; ++i) {
    const Bytes reply = ReadAll();
    ASSERT_EQ(reply.size(), kFullReply);
    history.push_back(Counts(reply));
  }
  for (std::size_t c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(c + 1);
    int32_t low = history[0][c], high = low;
    std::vector<int32_t> changes;
    for (std::size_t i = 0; i < history.size(); ++i) {
      const int32_t value = history[i][c];
      ASSERT_LE(std::abs(value), 25000);
      low = std::min(low, value);
      high = std::max(high, value);
      if (i > 0) changes.push_back(std::abs(value - history[i - 1][c]));
    }
    EXPECT_GT(high - low, 10) << "a live probe never reads the same for long";
    // The middle one of the 399 changes is the median. It must stay within 20 counts, while a rare
    // larger step may reach 5000 without moving it. nth_element reorders the list, which does no
    // harm to the maximum taken next.
    std::nth_element(changes.begin(), changes.begin() + changes.size() / 2, changes.end());
    EXPECT_LE(changes[changes.size() / 2], 20) << "typical change between readings";
    EXPECT_LE(*std::max_element(changes.begin(), changes.end()), 5000) << "largest step";
  }
}

TEST(SimulatorSeed, SameSeedRepeatsEveryByteAndAnotherSeedDoesNot) {
  // Both of these faults still send bytes, so each answer is nonempty and there is something to
  // compare. They also draw on chance for their content, which puts the fault bytes under the seed
  // as well as the readings.
  const FaultRates faults{.garbage = 0.3, .flipBit = 0.3};
  Rig first, second, other;
  first.Start({.seed = 7, .faults = faults});
  second.Start({.seed = 7, .faults = faults});
  other.Start({.seed = 8, .faults = faults});
  for (int i = 0; i < 30; ++i) {
    const Frame request = BuildReadAllFrame(kHub);
    const Bytes a = first.SentFor(request);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(second.SentFor(request), a) << i;
    // The answer is dropped. The request is made to keep this hub at the same number of readings
    // as the others, so the last comparison differs by seed alone.
    other.SentFor(request);
  }
  EXPECT_EQ(first.hub->Stats().faults.garbage, second.hub->Stats().faults.garbage);
  EXPECT_NE(first.hub->LastSentCounts(), other.hub->LastSentCounts());
}

// One way of setting the reply's byte count. Without an override the hub uses its own count, 240,
// or 224 in strict mode for the same read-all frame. An override beats both.
struct CountCase {
  const char* name;
  bool strict;
  std::optional<int> override;
  int expected;
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

class ByteCount : public Simulator, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ByteCount, ReplyCarriesThatManyDataBytes) {
  Start({.strictCount = GetParam().strict});
  PinAll();
  // Takes effect on a running hub; nullopt leaves the choice to the strict option.
  hub->SetByteCountOverride(GetParam().override);
  const auto n = static_cast<std::size_t>(GetParam().expected);
  const Bytes reply = ReadAll();
  // The length follows the count exactly: 0 gives a 5 byte reply with no data, 255 gives 260
  // bytes.
  ASSERT_EQ(reply.size(), 3 + n + 2);
  EXPECT_EQ(reply[2], n);
  EXPECT_TRUE(HasValidCrc(reply));
  // Channel 1 first; past channel 60 the fields are zeros; a partial field is cut, not padded.
  Bytes data;
  for (int c = 1; c <= kChannelCount; ++c) {
    const Bytes field = Field(CountsFor(c));
    data.insert(data.end(), field.begin(), field.end());
  }
  // The 60 channels fill 240 bytes. Padding to 256 lets the expected data be cut at any count up
  // to 255. For 6 bytes the cut is channel 1 whole, 01 00 03 E5, and the first two bytes of
  // channel 2, 00 00.
  data.resize(256, 0x00);
  EXPECT_EQ(Bytes(reply.begin() + 3, reply.end() - 2), Bytes(data.begin(), data.begin() + n));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ByteCount,
    ::testing::Values(CountCase{"HubDefault", false, std::nullopt, 240},
                      CountCase{"StrictAnswersTheAskedRegisters", true, std::nullopt, 224},
                      CountCase{"Empty", false, 0, 0}, CountCase{"OneFieldAndAHalf", false, 6, 6},
                      CountCase{"FiftySixChannels", false, 224, 224},
                      CountCase{"SixtyChannels", false, 240, 240},
                      CountCase{"SixtyThreeFields", false, 252, 252},
                      CountCase{"LargestByteCount", false, 255, 255},
                      CountCase{"OverrideWinsOverStrict", true, 240, 240}),
    [](const auto& info) { return std::string(info.param.name); });

// The hub's zero value and the written value are separate, so a case can write the value that
// another hub would take as a zero and expect no effect.
struct ZeroCase {
  const char* name;
  uint16_t hubZeroValue;
  int channel;
  uint16_t written;
  bool zeroes;
};

void PrintTo(const ZeroCase& c, std::ostream* os) {
  *os << c.name;
}

class Zero : public Simulator, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(Zero, EchoesTheFrameAndZeroesOnlyOnTheZeroValue) {
  const ZeroCase& zero = GetParam();
  Start({.zeroValue = zero.hubZeroValue});
  PinAll();
  // Each channel spans two registers, so its zero goes to the first of them: channel 1 is register
  // 0, channel 24 is register 46, channel 60 is register 118.
  const Frame request = BuildRequestFrame(
      kHub, kWriteSingleRegister, static_cast<uint16_t>(2 * (zero.channel - 1)), zero.written);
  // The echo is expected in every case, also when the value zeroes nothing. A client therefore
  // cannot tell from the echo that a channel was zeroed, and the test reads the channels back.
  EXPECT_EQ(Ask(request), ToBytes(request));
  const std::vector<int32_t> after = Counts(ReadAll());
  ASSERT_EQ(after.size(), static_cast<std::size_t>(kChannelCount));
  // Checks the 59 other channels too, so a zero that lands one register off or clears more than
  // its channel fails here.
  for (int c = 1; c <= kChannelCount; ++c) {
    const bool zeroed = zero.zeroes && c == zero.channel;
    EXPECT_EQ(after[static_cast<std::size_t>(c - 1)], zeroed ? 0 : CountsFor(c)) << c;
  }
  // This counter covers the writes that really zeroed a channel, not each echoed write.
  EXPECT_EQ(hub->Stats().zeroEchoed, zero.zeroes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, Zero,
    ::testing::Values(ZeroCase{"Channel1", kZeroCommandValue, 1, kZeroCommandValue, true},
                      ZeroCase{"Channel24", kZeroCommandValue, 24, kZeroCommandValue, true},
                      ZeroCase{"Channel60", kZeroCommandValue, 60, kZeroCommandValue, true},
                      ZeroCase{"OtherValueIsOnlyEchoed", kZeroCommandValue, 24, 0x1234, false},
                      ZeroCase{"HubWithItsOwnZeroValue", 0x00AA, 5, 0x00AA, true},
                      ZeroCase{"DefaultValueToThatHub", 0x00AA, 5, kZeroCommandValue, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatorZero, MovingChannelReadsRelativeToItsPositionAtTheZero) {
  // Two hubs with one seed move alike; only one of them gets the zero.
  Rig zeroed, twin;
  zeroed.Start({.seed = 11});
  twin.Start({.seed = 11});
  const std::vector<int32_t> atZero = Counts(twin.ReadAll());
  // Both hubs must have made the same number of readings before the zero, or their drift would be
  // out of step and the comparison below would mean nothing. The zero request itself must not move
  // the channels on.
  ASSERT_EQ(Counts(zeroed.ReadAll()), atZero);
  const Frame request = BuildZeroFrame(kHub, 7);
  ASSERT_EQ(zeroed.Ask(request), ToBytes(request));
  for (int i = 0; i < 50; ++i) {
    std::vector<int32_t> expected = Counts(twin.ReadAll());
    // Index 6 is channel 7. If it stood at 1200 when zeroed and the twin now reads 1230, the
    // zeroed hub must read 30. The other 59 channels must still match the twin unchanged.
    expected[6] -= atZero[6];
    ASSERT_EQ(Counts(zeroed.ReadAll()), expected) << i;
  }
}

TEST_F(Simulator, FramesForAnotherHubOnTheBusAreIgnored) {
  Start();
  PinAll();
  // Neither of these two frames is waited for, as no answer is due. If the hub did answer one,
  // that reply would be read as the answer to the ReadAll below, or be left in the queue.
  ASSERT_TRUE(client.Send(BuildReadAllFrame(129)));
  ASSERT_TRUE(client.Send(BuildZeroFrame(129, 3)));
  const Bytes reply = ReadAll();
  ASSERT_EQ(reply.size(), kFullReply);
  EXPECT_EQ(reply[0], kHub);
  // Index 2 is channel 3, the target of the foreign zero: it still reads its pinned -2991.
  EXPECT_EQ(Counts(reply)[2], CountsFor(3));
  EXPECT_TRUE(client.TakeQueued().empty());
  EXPECT_EQ(hub->Stats().ignoredOtherAddress, 2u);
  // Frames for other addresses are counted but are not kept among the received frames.
  EXPECT_EQ(hub->ReceivedFrames(), std::vector<Frame>{BuildReadAllFrame(kHub)});
}

// A request the hub must refuse, with the exact exception reply it owes. The exception repeats the
// function code with the top bit set, 0x83 for a read and 0x86 for a write, followed by a reason
// code.
struct BadCase {
  const char* name;
  Bytes request;
  Bytes reply;  // empty: none
  bool strict = false;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes Request(uint8_t function, uint16_t reg, uint16_t value) {
  return ToBytes(BuildRequestFrame(kHub, function, reg, value));
}

Bytes WithBadCrc(Frame frame) {
  // Byte 7 is the last of the 8 byte frame, the high half of the CRC. One flipped bit leaves the
  // rest of the request valid, so the CRC is the one reason to refuse it.
  frame[7] ^= 0x01;
  return ToBytes(frame);
}

class BadRequest : public Simulator, public ::testing::WithParamInterface<BadCase> {};

// Ends with a good read, which shows that the hub finds the start of the next frame again. In the
// line noise case the three stray bytes include 0x80, the hub's own address, and still must not be
// joined to the request that follows.
TEST_P(BadRequest, IsCountedChangesNothingAndTheNextRequestIsServed) {
  Start({.strictCount = GetParam().strict});
  ASSERT_TRUE(client.Send(GetParam().request));
  if (!GetParam().reply.empty()) {
    EXPECT_EQ(client.ReadReply(), GetParam().reply);
  }
  // Nothing of the bad request is left to be mistaken for the answer to the next one.
  const Bytes reply = ReadAll();
  // A strict hub answers the same read-all frame with 224 data bytes, so 229 in all instead of
  // 245.
  ASSERT_EQ(reply.size(), GetParam().strict ? 3 + 224 + 2 : kFullReply);
  EXPECT_EQ(reply[0], kHub);
  EXPECT_TRUE(client.TakeQueued().empty());
  EXPECT_EQ(hub->Stats().badRequests, 1u);
  // The refused writes to the address, baud and parity registers must leave the three defaults as
  // they were.
  EXPECT_EQ(hub->Address(), kHub);
  EXPECT_EQ(hub->Baud(), 38400u);
  EXPECT_EQ(hub->ParityCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadRequest,
    ::testing::Values(
        BadCase{"BadCrc", WithBadCrc(BuildReadAllFrame(kHub)), {}},
        BadCase{"LineNoise", {0x00, 0x80, 0x13}, {}},
        BadCase{"UnknownFunction", Request(0x10, 0x0000, 1), {}},
        BadCase{"ReadOfAnotherRegister", Request(0x03, 0x0010, 2), WithCrc({kHub, 0x83, 0x02})},
        BadCase{"StrictReadOfNoRegisters", Request(0x03, 0x0000, 0), WithCrc({kHub, 0x83, 0x03}),
                true},
        BadCase{"WriteToAnUnknownRegister", Request(0x06, 0x0300, 1), WithCrc({kHub, 0x86, 0x02})},
        BadCase{"ZeroToTheSecondRegisterOfAChannel", Request(0x06, 0x0001, kZeroCommandValue),
                WithCrc({kHub, 0x86, 0x02})},
        BadCase{"AddressZero", Request(0x06, kAddressRegister, 0), WithCrc({kHub, 0x86, 0x03})},
        BadCase{"Address255", Request(0x06, kAddressRegister, 255), WithCrc({kHub, 0x86, 0x03})},
        BadCase{"BaudCode3", Request(0x06, kBaudRegister, 3), WithCrc({kHub, 0x86, 0x03})},
        BadCase{"BaudCodeOfNoSelection", Request(0x06, kBaudRegister, 0xFF),
                WithCrc({kHub, 0x86, 0x03})},
        BadCase{"ParityCode3", Request(0x06, kParityRegister, 3), WithCrc({kHub, 0x86, 0x03})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Simulator, SettingsChangeWhatTheHubAnswersTo) {
  // The steps build on each other: each starts from the settings the one before left. The last
  // three columns are the full state expected after the step, not just the field it changes.
  const struct {
    const char* name;
    uint16_t reg;
    uint16_t value;
    uint8_t address;
    uint32_t baud;
    uint8_t parity;
  } steps[] = {
      {"baud 9600", kBaudRegister, 0, kHub, 9600, 0},
      {"baud 19200", kBaudRegister, 1, kHub, 19200, 0},
      {"baud back to 38400", kBaudRegister, 2, kHub, 38400, 0},
      {"odd parity", kParityRegister, 1, kHub, 38400, 1},
      {"even parity", kParityRegister, 2, kHub, 38400, 2},
      {"back to no parity", kParityRegister, 0, kHub, 38400, 0},
      {"address 12", kAddressRegister, 12, 12, 38400, 0},
      {"address back to 128", kAddressRegister, 128, kHub, 38400, 0},
  };
  Start();
  uint8_t address = kHub;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const Frame request = BuildRequestFrame(address, kWriteSingleRegister, step.reg, step.value);
    // The hub must send the echo before it switches, otherwise a client could not learn that its
    // write was accepted.
    ASSERT_EQ(Ask(request), ToBytes(request));  // the echo, still at the old settings
    // A client left at the old line settings, or the old address, gets nothing now.
    EXPECT_TRUE(SentFor(BuildReadAllFrame(address)).empty());
    // Must come after the silent request above, which has to go out at the old settings. For the
    // two address steps this sets the line to what it already was.
    ASSERT_TRUE(client.Configure(step.baud, step.parity));
    // Updated this late because the write and the silent request both need the address from before
    // the step.
    address = step.address;
    const Bytes reply = ReadAll(address);
    ASSERT_EQ(reply.size(), kFullReply);
    EXPECT_EQ(reply[0], address);
    EXPECT_TRUE(HasValidCrc(reply));
    EXPECT_EQ(hub->Address(), step.address);
    EXPECT_EQ(hub->Baud(), step.baud);
    EXPECT_EQ(hub->ParityCode(), step.parity);
  }
  const HubStats stats = hub->Stats();
  EXPECT_EQ(stats.settingsApplied, std::size(steps));
  // Each step sends one request that the hub must not answer. The six baud and parity steps make
  // it a line mismatch; the two address steps make it a frame for another address.
  EXPECT_EQ(stats.mismatchedLine, 6u);
  EXPECT_EQ(stats.ignoredOtherAddress, 2u);
}

struct LineCase {
  uint32_t hubBaud;
  uint8_t hubParity;
  uint32_t clientBaud;
  uint8_t clientParity;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "hub " << c.hubBaud << "/" << int{c.hubParity} << ", client " << c.clientBaud << "/"
      << int{c.clientParity};
}

// All nine parity pairs at 38400, then a baud that differs alone, a baud that differs while odd
// parity agrees, and a full match away from the default: 12 cases.
std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases;
  for (uint8_t hub = 0; hub < 3; ++hub) {
    for (uint8_t client = 0; client < 3; ++client) cases.push_back({38400, hub, 38400, client});
  }
  cases.push_back({9600, 0, 38400, 0});
  cases.push_back({38400, 1, 19200, 1});
  cases.push_back({19200, 2, 19200, 2});
  return cases;
}

class LineMatch : public Simulator, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineMatch, HubAnswersOnlyAtItsOwnSettings) {
  const LineCase& line = GetParam();
  Start({.baud = line.hubBaud, .parityCode = line.hubParity});
  // The client was opened with the hub's own settings, so this call creates the mismatch. A pty
  // carries bytes whatever the termios speed and parity say, so the silence has to come from the
  // hub comparing the settings.
  ASSERT_TRUE(client.Configure(line.clientBaud, line.clientParity));
  const bool matches = line.hubBaud == line.clientBaud && line.hubParity == line.clientParity;
  const Bytes sent = SentFor(BuildReadAllFrame(kHub));
  EXPECT_EQ(sent.size(), matches ? kFullReply : 0u);
  // A mismatched request still counts as a request, which is what lets SentFor return here with
  // nothing.
  EXPECT_EQ(hub->Stats().mismatchedLine, matches ? 0u : 1u);
}

// Builds names such as Hub38400OddClient19200Odd. Test names must be unique and made of letters,
// digits and underscores, so the slash form that PrintTo writes would not do.
std::string LineName(const ::testing::TestParamInfo<LineCase>& info) {
  const char* parity[] = {"None", "Odd", "Even"};
  const LineCase& line = info.param;
  return "Hub" + std::to_string(line.hubBaud) + parity[line.hubParity] + "Client" +
         std::to_string(line.clientBaud) + parity[line.clientParity];
}

INSTANTIATE_TEST_SUITE_P(Lines, LineMatch, ::testing::ValuesIn(LineCases()), LineName);

TEST_F(Simulator, SlaveStartsRawAtTheHubsLineSettings) {
  // Starts the hub by hand because Rig::Start would open the client with settings of its own, and
  // so hide what the simulator set on the slave.
  hub = std::make_unique<HubSimulator>(HubOptions{.baud = 19200, .parityCode = 1});
  std::string error;
  ASSERT_TRUE(hub->Start(&error)) << error;
  // A client that takes the line as it finds it: no byte may be translated on the way.
  ASSERT_EQ(client.OpenAsIs(hub->SlavePath()), "");
  hub->SetChannelCounts(1, 0x0D0A0D);  // CR LF CR: mangled by a cooked line
  const Bytes reply = ReadAll();
  ASSERT_EQ(reply.size(), kFullReply);
  EXPECT_EQ(Counts(reply)[0], 0x0D0A0D);
  EXPECT_TRUE(HasValidCrc(reply));
}

// The counter is a pointer to a member of FaultCounts, so one test body can check that the fault
// was booked under its own kind. The name selects the checks on the bytes.
struct FaultCase {
  const char* name;
  FaultRates rates;
  uint64_t FaultCounts::*counter;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class Faults : public Simulator, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EachFaultSpoilsTheReplyAsNamed) {
  const FaultCase& fault = GetParam();
  // Each case has one rate at 1, so the fault strikes this very request and no luck is involved.
  Start({.faults = fault.rates});
  const Frame request = BuildReadAllFrame(kHub);
  const std::string name = fault.name;
  if (name == "Late") {
    ASSERT_TRUE(client.Send(request));
    // Late has its own branch because it is about time, not content: the reply arrives whole and
    // valid, but at least 200 ms after the request.
    const auto start = Clock::now();
    const Bytes reply = client.ReadReply(5s);
    EXPECT_GE(Clock::now() - start, 200ms);
    ASSERT_EQ(reply.size(), kFullReply);
    EXPECT_TRUE(HasValidCrc(reply));
  } else {
    const Bytes sent = SentFor(request);
    if (name == "NoReply") {
      EXPECT_TRUE(sent.empty());
    } else if (name == "Garbage") {
      ASSERT_GT(sent.size(), kFullReply);
      // The noise comes before an intact reply, 1 to 16 bytes of it.
      const std::size_t noise = sent.size() - kFullReply;
      EXPECT_LE(noise, 16u);
      // The noise must not hold the hub's address, so a client can skip to the first byte of 128
      // and be at the start of the real reply.
      EXPECT_EQ(std::count(sent.begin(), sent.begin() + static_cast<long>(noise), kHub), 0);
      const Bytes reply(sent.begin() + static_cast<long>(noise), sent.end());
      EXPECT_TRUE(HasValidCrc(reply));
      EXPECT_EQ(Counts(reply), hub->LastSentCounts());
    } else if (name == "FlipBit") {
      ASSERT_EQ(sent.size(), kFullReply);
      // The header must survive the flipped bit. The client then still knows the length, reads the
      // whole reply and meets the damage as a bad CRC, not as a reply of the wrong size.
      EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), (Bytes{kHub, 0x03, 240}));
      EXPECT_FALSE(HasValidCrc(sent));
    } else if (name == "Truncate") {
      ASSERT_GE(sent.size(), 1u);
      // At least one byte is sent and at least one is missing, so a truncated reply differs from
      // both silence and a whole one.
      EXPECT_LT(sent.size(), kFullReply);
      EXPECT_EQ(sent[0], kHub);
    } else if (name == "Exception") {
      EXPECT_EQ(sent, WithCrc({kHub, 0x83, 0x04}));
    }
  }
  const HubStats stats = hub->Stats();
  EXPECT_EQ(stats.faultsInjected, 1u);
  EXPECT_EQ(stats.faults.*fault.counter, 1u);
  // A reply that was spoiled, cut or late still counts as answered. Silence and an exception do
  // not.
  const bool answered = name != "NoReply" && name != "Exception";
  EXPECT_EQ(stats.readAllAnswered, answered ? 1u : 0u);
  // Gone with the rate.
  hub->SetFaults({});
  const Bytes clean = ReadAll();
  ASSERT_EQ(clean.size(), kFullReply);
  EXPECT_TRUE(HasValidCrc(clean));
}

INSTANTIATE_TEST_SUITE_P(
    Injected, Faults,
    ::testing::Values(FaultCase{"NoReply", {.noReply = 1}, &FaultCounts::noReply},
                      FaultCase{"Garbage", {.garbage = 1}, &FaultCounts::garbage},
                      FaultCase{"FlipBit", {.flipBit = 1}, &FaultCounts::flipBit},
                      FaultCase{"Truncate", {.truncate = 1}, &FaultCounts::truncate},
                      FaultCase{"Exception", {.exception = 1}, &FaultCounts::exception},
                      FaultCase{"Late", {.late = 1}, &FaultCounts::late}),
    [](const auto& info) { return std::string(info.param.name); });

// Sorts each answer by its bytes alone, as a client would, and then compares the tallies with the
// hub's. This works because a request gets at most one of these faults. The fixed seed makes the
// run repeatable.
TEST_F(Simulator, FaultCountsMatchWhatTheClientSaw) {
  Start({.seed = 3,
         .faults = {.noReply = 0.05,
                    .garbage = 0.05,
                    .flipBit = 0.05,
                    .truncate = 0.05,
                    .exception = 0.05}});
  FaultCounts seen;
  uint64_t good = 0;
  constexpr int kRequests = 400;
  for (int i = 0; i < kRequests; ++i) {
    const Bytes sent = SentFor(BuildReadAllFrame(kHub));
    if (sent.empty()) {
      ++seen.noReply;
    } else if (sent.size() == 5 && sent[1] == 0x83) {
      ++seen.exception;
    } else if (sent.size() < kFullReply) {
      ++seen.truncate;
    } else if (sent.size() > kFullReply) {
      ++seen.garbage;
      ++good;  // the client skips the noise and still gets a good reply
    } else if (!HasValidCrc(sent)) {
      ++seen.flipBit;
    } else {
      ++good;
    }
  }
  const HubStats stats = hub->Stats();
  EXPECT_EQ(stats.faults.noReply, seen.noReply);
  EXPECT_EQ(stats.faults.garbage, seen.garbage);
  EXPECT_EQ(stats.faults.flipBit, seen.flipBit);
  EXPECT_EQ(stats.faults.truncate, seen.truncate);
  EXPECT_EQ(stats.faults.exception, seen.exception);
  EXPECT_EQ(stats.faultsInjected,
            seen.noReply + seen.garbage + seen.flipBit + seen.truncate + seen.exception);
  // Replies with garbage are in both good and faultsInjected, so they are taken out once. With 320
  // good replies, 20 of them behind noise, and 100 faults: 320 + 100 - 20 = 400.
  EXPECT_EQ(good + stats.faultsInjected - seen.garbage, static_cast<uint64_t>(kRequests));
  // A quarter of the requests on average; each kind shows up.
  EXPECT_GT(stats.faultsInjected, 50u);
  // Five kinds at 0.05 each make 100 faults expected in 400 requests; the limits leave 50 on
  // either side.
  EXPECT_LT(stats.faultsInjected, 150u);
  for (uint64_t count : {seen.noReply, seen.garbage, seen.flipBit, seen.truncate, seen.exception}) {
    EXPECT_GT(count, 0u);
  }
}

// A simulator serving a fast client for days keeps a bounded history.
TEST_F(Simulator, KeepsTheMostRecentFramesOnly) {
  // Five zeros go in, for channels 1 to 5, and the last three must come out, oldest first.
  Start({.framesKept = 3});
  for (int channel = 1; channel <= 5; ++channel)
    ASSERT_EQ(Ask(BuildZeroFrame(kHub, channel)).size(), 8u);
  EXPECT_EQ(hub->ReceivedFrames(),
            (std::vector<Frame>{BuildZeroFrame(kHub, 3), BuildZeroFrame(kHub, 4),
                                BuildZeroFrame(kHub, 5)}));
}

TEST_F(Simulator, SilentHubRecordsRequestsButNeitherAppliesNorAnswers) {
  Start();
  PinAll();
  hub->SetSilent(true);
  // Silent requests are still counted, or SentFor would wait for its full timeout and fail.
  EXPECT_TRUE(SentFor(BuildReadAllFrame(kHub)).empty());
  EXPECT_TRUE(SentFor(BuildZeroFrame(kHub, 2)).empty());
  EXPECT_TRUE(SentFor(BuildSetAddressFrame(kHub, 12)).empty());
  EXPECT_EQ(hub->ReceivedFrames().size(), 3u);
  hub->SetSilent(false);
  const Bytes reply = ReadAll();
  ASSERT_EQ(reply.size(), kFullReply);
  // Channel 2 keeps its pinned 1994 and the address stays 128, so what arrived during the silence
  // was dropped and not saved for later.
  EXPECT_EQ(Counts(reply)[1], CountsFor(2));
  EXPECT_EQ(hub->Address(), kHub);
}

TEST_F(Simulator, ReplyDelayHoldsBackRepliesAndEchoes) {
  Start();
  hub->SetReplyDelay(150ms);
  for (const Frame& request : {BuildReadAllFrame(kHub), BuildZeroFrame(kHub, 1)}) {
    const auto start = Clock::now();
    EXPECT_FALSE(Ask(request).empty());
    // The clock starts before the send and the limit is 10 ms under the delay set. The write echo
    // is measured as well as the read, so the delay cannot apply to readings alone.
    EXPECT_GE(Clock::now() - start, 140ms);
  }
}

TEST_F(Simulator, UnaskedBytesAreQueuedWhenTheCallReturns) {
  Start();
  // Looks like the start of a reply that promises 4 data bytes and stops after one. The bytes go
  // out as given, with no CRC added.
  const Bytes bytes{kHub, 0x03, 0x04, 0x00};
  hub->SendUnasked(bytes);
  EXPECT_EQ(client.TakeQueued(), bytes);
  EXPECT_EQ(hub->Stats().requests, 0u);
}

TEST_F(Simulator, UnaskedBytesNeverCutIntoAPacedReply) {
  // Pacing at 9600 baud spreads the reply over roughly 0.28 s, which leaves time to call
  // SendUnasked in the middle of it.
  Start({.baud = 9600, .pace = true});
  ASSERT_TRUE(client.Send(BuildReadAllFrame(kHub)));
  ASSERT_EQ(client.Read(1, 2s).size(), 1u);  // the reply is on its way
  hub->SendUnasked({0xEE});
  // One byte is already read, so 244 of the reply remain. With the extra byte that makes 245
  // again, and the extra one must be the last.
  const Bytes rest = client.Read(kFullReply, 2s);
  ASSERT_EQ(rest.size(), kFullReply);
  EXPECT_EQ(rest.back(), 0xEE);
}

class Pace : public Simulator, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Pace, ReplyTakesItsWireTimeAndStreams) {
  const uint32_t baud = GetParam();
  Start({.baud = baud, .pace = true});
  // The 8 request bytes count too, since a pty delivers them at once and the hub has to make up
  // their time. At 11 bit times per byte, 253 bytes take about 0.29 s at 9600 baud and 0.072 s at
  // 38400.
  const auto wire = std::chrono::duration<double>((8.0 + kFullReply) * 11.0 / baud);
  ASSERT_TRUE(client.Send(BuildReadAllFrame(kHub)));
  const auto start = Clock::now();
  ASSERT_EQ(client.Read(1, 2s).size(), 1u);
  const auto first = Clock::now() - start;
  ASSERT_EQ(client.Read(kFullReply - 1, 2s).size(), kFullReply - 1);
  const auto total = Clock::now() - start;
  EXPECT_GE(total, wire * 0.95) << "never faster than the line";
  // The upper limit is loose because a busy machine can delay the threads; the lower one is the
  // real promise.
  EXPECT_LT(total, wire + 500ms);
  // The first bytes come when a line would bring them, not all at the end.
  EXPECT_LT(first, total / 2);
}

INSTANTIATE_TEST_SUITE_P(LineSpeeds, Pace, ::testing::Values(9600u, 19200u, 38400u));

TEST_F(Simulator, StopIsPromptDuringADelayedReplyAndIdempotent) {
  Start();
  // Far longer than the limit below, so Stop passes only if it interrupts the wait and does not
  // sit it out.
  hub->SetReplyDelay(10s);
  ASSERT_TRUE(client.Send(BuildReadAllFrame(kHub)));
  auto start = Clock::now();
  hub->Stop();
  EXPECT_LT(Clock::now() - start, 2s);
  start = Clock::now();
  hub->Stop();
  EXPECT_LT(Clock::now() - start, 1s);
  // The client sees the device go away.
  pollfd waiter{client.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&waiter, 1, 2000), 1);
  EXPECT_TRUE(waiter.revents & POLLHUP);
}

TEST_F(Simulator, StopAndStartAgainIsAReplugOnTheSameLink) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("tarvix-sim-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string link = (dir / "hub").string();
  Start({.link = link});
  EXPECT_EQ(fs::read_symlink(link).string(), hub->SlavePath());
  hub->SetChannelCounts(1, 4242);
  const Frame move = BuildSetAddressFrame(kHub, 12);
  ASSERT_EQ(Ask(move), ToBytes(move));
  client.Close();
  hub->Stop();
  // symlink_status looks at the link itself. A plain exists follows it, and would call a link left
  // dangling after Stop gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

  std::string error;
  // Starts the same object again, so settings and pinned channels carry over. The slave path may
  // be a new one, which is why the link is checked again and the client opens the link.
  ASSERT_TRUE(hub->Start(&error)) << error;
  EXPECT_EQ(fs::read_symlink(link).string(), hub->SlavePath());
  ASSERT_EQ(client.Open(link), "");
  const Bytes reply = ReadAll(12);  // the hub kept its settings and its channels
  ASSERT_EQ(reply.size(), kFullReply);
  EXPECT_EQ(Counts(reply)[0], 4242);
  std::string again;
  // Starting a hub that is already running is refused with a message, and the running one is left
  // for the Stop below.
  EXPECT_FALSE(hub->Start(&again));
  EXPECT_FALSE(again.empty());
  hub->Stop();
  fs::remove_all(dir);
}

TEST_F(Simulator, ServesAClientThatClosesAndReopensWithoutSpinning) {
  Start();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ReadAll().size(), kFullReply);
    client.Close();
    // No client on the slave: the serving thread must block, not poll a hang-up in a loop.
    const double cpu = ProcessCpuSeconds();
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.05);
    ASSERT_EQ(client.Open(hub->SlavePath()), "");
  }
}

// A serial port forgets at its last close what came in unread. The next client to open the
// line, taking it as it finds it, must get the answer to its own first request, not an answer
// left over from the client before.
TEST_F(Simulator, WhatAClientLeftUnreadNeverReachesTheNextClient) {
  const struct {
    const char* name;
    std::chrono::milliseconds delay;
  } cases[] = {
      {"answered while it was there", 0ms},
      {"answered after it had gone", 1s},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hub->SetReplyDelay(c.delay);
    // Read anew in each round, because both rounds use the same hub and its counts go on rising.
    const uint64_t before = hub->Stats().requests;
    const uint64_t zeroed = hub->Stats().zeroEchoed;
    ASSERT_TRUE(client.Send(BuildZeroFrame(kHub, 3)));
    if (c.delay == 0ms) {
      // In the first case the answer has to be waiting unread before the client closes. In the
      // second the close comes first, and the wait after it covers the answer that then has no
      // reader.
      ASSERT_TRUE(hub->WaitForRequests(before + 1, 5s));
    }
    client.Close();
    ASSERT_TRUE(hub->WaitForRequests(before + 1, 5s));
    EXPECT_EQ(hub->Stats().zeroEchoed, zeroed + 1);  // the hub still did as it was told
    hub->SetReplyDelay(0ms);
    // Opened as it is, so that nothing on the client's side clears the line. A leftover zero echo
    // of 8 bytes would make the answer below 253 bytes long instead of 245.
    ASSERT_EQ(client.OpenAsIs(hub->SlavePath()), "");
    // Read only once the hub has answered: by then it has seen the other client go.
    EXPECT_EQ(SentFor(BuildReadAllFrame(kHub)).size(), kFullReply);
  }
}

// The client's exclusive open must hold while it is open and end with its close, as on a serial
// port. Root ignores exclusivity, so when run as root the client part runs as nobody.
TEST_F(Simulator, ExclusiveOpenHoldsWhileOpenAndEndsWithTheClose) {
  Start();
  client.Close();
  const std::string path = hub->SlavePath();
  const bool root = geteuid() == 0;
  if (root) {
    // The child gives up root before it opens the slave, so other users need access to it first.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  }
  // A child process, because giving up root cannot be undone and must not affect the other tests.
  // The hub's thread exists in the parent alone and goes on serving there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    if (root && setuid(65534) != 0) _exit(10);
    // O_NOCTTY keeps the slave from becoming the child's controlling terminal.
    const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK;
    for (int round = 0; round < 3; ++round) {
      int fd = -1;
      // The simulator lifts the exclusive mode once it has seen the close.
      for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
        fd = open(path.c_str(), flags);
        if (fd < 0 && errno != EBUSY) _exit(2);
        if (fd < 0) {
          const timespec pause{0, 2000000};
          nanosleep(&pause, nullptr);
        }
      }
      if (fd < 0) _exit(3);
      if (ioctl(fd, TIOCEXCL) != 0) _exit(4);
      // Exclusive mode belongs to the terminal, not to the process that set it, so a second open
      // from the same process must fail as well.
      const int second = open(path.c_str(), flags);
      if (second >= 0) _exit(5);
      if (errno != EBUSY) _exit(6);
      close(fd);
    }
    // _exit leaves at once, without running the exit handlers and static destructors copied from
    // the parent. The exit code is the whole report: 0 is success, 10 means skip, and 2 to 6 index
    // the messages below.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot become nobody here";
  const char* failures[] = {"",
                            "",
                            "open failed",
                            "reopen stayed busy",
                            "TIOCEXCL failed",
                            "second open succeeded",
                            "second open failed otherwise"};
  // The cap at 6 keeps an unexpected exit code from indexing past the end of the table.
  EXPECT_EQ(WEXITSTATUS(status), 0) << failures[std::min(WEXITSTATUS(status), 6)];
}

}  // namespace
}  // namespace tarvix::sim

namespace tarvix::sim {
namespace {

TEST(ChannelScriptText, ParsesStepsAndNoiseAndRefusesTheRest) {
  std::string error;
  // The form is channel:counts/milliseconds, with further steps after commas and the noise after
  // an optional tilde. Without the tilde the noise is 0.
  const auto part = ParseChannelScript("7:0/1000,1500/100,1500/800,0/100~2", &error);
  ASSERT_TRUE(part) << error;
  EXPECT_EQ(part->channel, 7);
  EXPECT_EQ(part->noise, 2);
  EXPECT_EQ(part->steps,
            (std::vector<ScriptStep>{{0, 1000ms}, {1500, 100ms}, {1500, 800ms}, {0, 100ms}}));
  const auto drift = ParseChannelScript("60:-5000/0,5000/20000", &error);
  ASSERT_TRUE(drift) << error;
  EXPECT_EQ(drift->noise, 0);
  EXPECT_EQ(drift->steps.front().counts, -5000);
  // Among these are channels 0 and 61 on either side of the valid range, a count one past 24 bits,
  // a negative and an overlong time, and text that stops after a separator.
  for (const char* bad :
       {"", "7", "0:1/1", "61:1/1", "x:1/1", "1:", "1:5", "1:5/", "1:5/-1", "1:5/3600001",
        "1:16777216/0", "1:1/1,", "1:1/1~", "1:1/1~-1", "1:1/1~x", "1:1.5/1"}) {
    // Cleared each time, so a message left by one bad text cannot pass for the next one's.
    error.clear();
    EXPECT_FALSE(ParseChannelScript(bad, &error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

// Each step a ramp from where the last ended; the last leads into the first as it repeats.
TEST(ChannelScriptText, CountsFollowTheRampsAndRepeat) {
  // One round lasts 2000 ms. At 1050 the ramp from 0 to 1500 is half done: 750. At 1950 the way
  // back is half done: 750 again. 3050 is 1050 one round later, and 101100 is 1100 after 50
  // rounds.
  const ChannelScript script{1, {{0, 1000ms}, {1500, 100ms}, {1500, 800ms}, {0, 100ms}}, 0};
  const struct {
    int ms;
    int32_t counts;
  } cases[] = {{0, 0},       {999, 0},    {1000, 0}, {1050, 750}, {1100, 1500},
               {1899, 1500}, {1950, 750}, {2000, 0}, {3050, 750}, {2000 * 50 + 1100, 1500}};
  for (const auto& c : cases) {
    EXPECT_EQ(script.CountsAt(std::chrono::milliseconds(c.ms)), c.counts) << c.ms;
  }
  // Ramps back from the last step into the first: a sawtooth has no jump unless asked.
  const ChannelScript saw{1, {{100, 100ms}, {300, 100ms}}, 0};
  EXPECT_EQ(saw.CountsAt(50ms), 200);
  EXPECT_EQ(saw.CountsAt(150ms), 200);
  // The whole script lasts 0 ms, so there is no round to take a remainder of; the count simply
  // holds.
  EXPECT_EQ((ChannelScript{1, {{42, 0ms}}, 0}.CountsAt(12345ms)), 42);
}

// Over the wire: a reading that jumps between two levels, one with noise, one zeroed; the
// channels beside them go on as before.
TEST_F(Simulator, PlaysAScriptedReadingOverTime) {
  Start();
  PinAll();
  // The steps of 0 ms are the jumps and those of 150 ms hold the level. With no ramp between 100
  // and 900, each reading must be exactly one of the two.
  hub->PlayScript({1, {{100, 0ms}, {100, 150ms}, {900, 0ms}, {900, 150ms}}, 0});
  hub->PlayScript({2, {{500, 0ms}}, 3});
  hub->PlayScript({3, {{700, 0ms}}, 0});
  const Frame zero = BuildZeroFrame(kHub, 3);
  // A zero works on a scripted channel as on others: the script goes on at 700, and what is read
  // is 700 less the 700 at the zero.
  ASSERT_EQ(Ask(zero), ToBytes(zero));
  std::unordered_set<int32_t> levels, noisy;
  const auto end = Clock::now() + 2s;
  // Stops as soon as both levels and three different noisy values have been seen; the two seconds
  // are the limit for a slow machine. The checks inside hold for each reading on the way.
  while (Clock::now() < end && (levels.size() < 2 || noisy.size() < 3)) {
    const std::vector<int32_t> counts = Counts(ReadAll());
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(kChannelCount));
    EXPECT_TRUE(counts[0] == 100 || counts[0] == 900) << counts[0];
    levels.insert(counts[0]);
    // A noise of 3 around 500 allows 497 to 503.
    EXPECT_GE(counts[1], 497);
    EXPECT_LE(counts[1], 503);
    noisy.insert(counts[1]);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(counts[3], CountsFor(4));
  }
  EXPECT_EQ(levels.size(), 2u);
  EXPECT_GE(noisy.size(), 3u);
  // No steps: the channel is its pinned self again.
  hub->PlayScript({1, {}, 0});
  EXPECT_EQ(Counts(ReadAll())[0], CountsFor(1));
}

}  // namespace
}  // namespace tarvix::sim
