/*
 * Runs the poll, zero and port-sharing transactions over a pty against a simulated hub, and checks
 * the outcome, the decoded values and the frames the hub received. A test calls Open first, which
 * starts the simulator and connects a serial port with matching line settings, then sets faults,
 * delays or silence on the simulator and runs transactions on the shared link. Values start at
 * 7.0, so a channel that a poll left alone can be told from one it wrote. Two tests add a polling
 * thread to show how zeroing and the port's lock behave while polls are running.
 */
#include "hub/transactions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hub/serial_port.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The flag is atomic because a polling thread may read it through Get while ZeroChannel changes it
// through Exchange.
class FlagGate final : public PollingGate {
 public:
  explicit FlagGate(bool enabled) : enabled_(enabled) {}
  bool Exchange(bool enabled) override { return enabled_.exchange(enabled); }
  bool Get() const { return enabled_; }

 private:
  std::atomic<bool> enabled_;
};

constexpr uint8_t kAddress = 128;

class HubTest : public ::testing::Test {
 protected:
  // Baud, parity and stop bits of the port are derived from the simulator's own options, so both
  // ends agree whichever options a test passes.
  void Open(sim::HubOptions options = {}) {
    sim_ = std::make_unique<sim::HubSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    const LineSettings line = ParityForSelection(options.parityCode);
    link_.port = std::make_unique<SerialPort>(sim_->SlavePath(), options.baud, line.parity,
                                              line.stopBits, 0ms);
    ASSERT_TRUE(link_.port->IsConnected());
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, CountsFor(c));
    for (auto& v : values_) v = 7.0f;
  }
  // The port closes before the simulator that owns the other end stops. sim_ is null in a test
  // that never called Open.
  void TearDown() override {
    link_.port.reset();
    if (sim_) sim_->Stop();
  }
  // Alternating signs and distinct sizes expose a lost sign or a shifted channel: channel 2 is
  // 2002 counts, or 2.002, and channel 3 is -3003, or -3.003.
  static int32_t CountsFor(int channel) { return (channel % 2 ? -1 : 1) * channel * 1001; }
  // EXPECT_EQ compares floats exactly, so this uses the same 0.001f scale that Poll passes.
  static float ValueFor(int channel) { return static_cast<float>(CountsFor(channel)) * 0.001f; }
  PollResult Poll() { return PollAllChannels(link_, kAddress, 0.001f, values_); }
  float Value(int channel) const { return values_[static_cast<std::size_t>(channel - 1)].load(); }

  std::unique_ptr<sim::HubSimulator> sim_;
  SharedPort link_;
  ChannelTable values_;
};

TEST_F(HubTest, GoodPollDecodesAllSixtyChannels) {
  Open();
  ASSERT_EQ(Poll().outcome, Outcome::kGood);
  for (int c = 1; c <= kChannelCount; ++c) EXPECT_EQ(Value(c), ValueFor(c)) << c;
  EXPECT_EQ(sim_->ReceivedFrames().back(), BuildReadAllFrame(kAddress));
}

struct CountCase {
  int byteCount;
  PollResult result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failure would print the parameter as raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.byteCount << " bytes";
}

class ByteCounts : public HubTest, public ::testing::WithParamInterface<CountCase> {};

// The byte count announced by the reply decides how many channels are decoded; those beyond it
// must keep their old values. The second poll would fail if any of the odd-sized reply were still
// queued.
TEST_P(ByteCounts, DecodeWhatTheReplyCoversAndLeaveNothingQueued) {
  Open();
  sim_->SetByteCountOverride(GetParam().byteCount);
  ASSERT_EQ(Poll(), GetParam().result);
  const int decoded = GetParam().result.channels;
  // A reply without a whole channel is a failed poll, marked like any other.
  EXPECT_EQ(Value(1), decoded == 0 ? kFailureMark : ValueFor(1));
  for (int c = 2; c <= kChannelCount; ++c)
    EXPECT_EQ(Value(c), c <= decoded ? ValueFor(c) : 7.0f) << c;
  // The whole reply was taken: the next one is read cleanly.
  sim_->SetByteCountOverride(std::nullopt);
  EXPECT_EQ(Poll().outcome, Outcome::kGood);
  EXPECT_EQ(Value(60), ValueFor(60));
}

// A channel takes four bytes and a remainder is ignored: 3 bytes hold none, 7 hold one and 224
// hold 56. 252 bytes would make 63 channels, but decoding stops at the table's 60.
INSTANTIATE_TEST_SUITE_P(
    Replies, ByteCounts,
    ::testing::Values(CountCase{0, {Outcome::kNoChannel, 0}},
                      CountCase{3, {Outcome::kNoChannel, 0}}, CountCase{4, {Outcome::kGood, 1}},
                      CountCase{7, {Outcome::kGood, 1}}, CountCase{224, {Outcome::kGood, 56}},
                      CountCase{240, {Outcome::kGood, 60}}, CountCase{252, {Outcome::kGood, 60}}),
    [](const auto& info) { return std::to_string(info.param.byteCount); });

TEST_F(HubTest, SilentHubEndsThePollJustAfterTheHeaderBudget) {
  Open();
  sim_->SetSilent(true);
  const auto start = Clock::now();
  EXPECT_EQ(Poll().outcome, Outcome::kTimeout);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(Value(1), kFailureMark);
  // A failed poll marks channel 1 alone; the others keep what they held.
  for (int c = 2; c <= kChannelCount; ++c) EXPECT_EQ(Value(c), 7.0f);
}

struct FaultCase {
  const char* name;
  sim::FaultRates rates;
  Outcome outcome;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class Faults : public HubTest, public ::testing::WithParamInterface<FaultCase> {};

// Channel 2 is checked after a good outcome and channel 1 after a bad one, since channel 1 is
// where the failure mark goes. The closing poll shows that nothing left over from the fault spoils
// the next reply.
TEST_P(Faults, NeverReachTheValues) {
  Open();
  sim_->SetFaults(GetParam().rates);
  EXPECT_EQ(Poll().outcome, GetParam().outcome);
  if (GetParam().outcome == Outcome::kGood) {
    EXPECT_EQ(Value(2), ValueFor(2));
  } else {
    EXPECT_EQ(Value(1), kFailureMark);
    for (int c = 2; c <= kChannelCount; ++c) EXPECT_EQ(Value(c), 7.0f) << c;
  }
  // The link recovers at once.
  sim_->SetFaults({});
  EXPECT_EQ(Poll().outcome, Outcome::kGood);
  EXPECT_EQ(Value(1), ValueFor(1));
}

// Garbage is the one fault here that a poll survives, as the reader finds the true reply among the
// stray bytes. The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Injected, Faults,
    ::testing::Values(FaultCase{"Garbage", {.garbage = 1.0}, Outcome::kGood},
                      FaultCase{"FlippedBit", {.flipBit = 1.0}, Outcome::kCrcError},
                      FaultCase{"Exception", {.exception = 1.0}, Outcome::kException},
                      FaultCase{"Truncated", {.truncate = 1.0}, Outcome::kTimeout},
                      FaultCase{"NoReply", {.noReply = 1.0}, Outcome::kTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubTest, ExceptionReplyEndsThePollWithoutWaitingOutTheBudget) {
  Open();
  sim_->SetFaults({.exception = 1.0});
  const auto start = Clock::now();
  EXPECT_EQ(Poll().outcome, Outcome::kException);
  // 100 ms is the least that a poll of a silent hub takes, so ending sooner proves that the
  // exception reply itself ended the wait.
  EXPECT_LT(Clock::now() - start, 100ms);
}

// The stray bytes are a header announcing four bytes and one channel holding 9, with no CRC. Read
// as the reply, they would swallow the first two bytes of the real one, whose channel 1 is -1.001.
TEST_F(HubTest, StaleBytesQueuedBeforeTheRequestAreNotTakenForItsReply) {
  Open();
  // Looks like the start of a reply from this hub, but nobody asked yet.
  sim_->SendUnasked({kAddress, 0x03, 0x04, 0x00, 0x00, 0x00, 0x09});
  ASSERT_EQ(Poll().outcome, Outcome::kGood);
  EXPECT_EQ(Value(1), ValueFor(1));
}

TEST_F(HubTest, ZeroFramesReachTheHub) {
  Open();
  for (int channel : {1, 24, 60}) {
    FlagGate gate(true);
    EXPECT_EQ(ZeroChannel(channel, link_, kAddress, gate), Outcome::kGood);
    EXPECT_TRUE(gate.Get());
    EXPECT_EQ(sim_->ReceivedFrames().back(), BuildZeroFrame(kAddress, channel));
  }
}

TEST_F(HubTest, ZeroWithoutEchoEndsAfterItsBudgetAndPutsPollingBack) {
  Open();
  sim_->SetSilent(true);
  // Both starting states are tried because the gate must return to what it was, not simply to
  // true.
  for (bool wasPolling : {true, false}) {
    FlagGate gate(wasPolling);
    const auto start = Clock::now();
    EXPECT_EQ(ZeroChannel(5, link_, kAddress, gate), Outcome::kTimeout);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 400ms);  // the pause and the echo budget
    EXPECT_LT(took, 2s);
    EXPECT_EQ(gate.Get(), wasPolling);
  }
}

TEST_F(HubTest, ZeroWithoutPortDoesNothingAndPutsPollingBack) {
  SharedPort empty;
  FlagGate gate(true);
  EXPECT_EQ(ZeroChannel(1, empty, kAddress, gate), Outcome::kNotSent);
  EXPECT_TRUE(gate.Get());
}

TEST_F(HubTest, ZeroOfAChannelOutOfRangeIsRefusedAtOnce) {
  Open();
  for (int channel : {0, 61, -1}) {
    FlagGate gate(true);
    const auto start = Clock::now();
    EXPECT_EQ(ZeroChannel(channel, link_, kAddress, gate), Outcome::kOutOfRange) << channel;
    EXPECT_LT(Clock::now() - start, 50ms);  // no pause: the hub is not involved
    EXPECT_TRUE(gate.Get());
  }
  // No frame at all may have gone out, so the range check has to come before anything is sent.
  EXPECT_TRUE(sim_->ReceivedFrames().empty());
}

// A stack that answers a register write with the register read back after it: a zeroing
// hub then echoes 0, not the value written. The channel was zeroed all the same.
TEST_F(HubTest, ZeroEchoWithTheRegisterReadBackCounts) {
  Open({.echoReadBack = true});
  FlagGate gate(true);
  EXPECT_EQ(ZeroChannel(37, link_, kAddress, gate), Outcome::kGood);
  EXPECT_EQ(sim_->Stats().zeroEchoed, 1u);
}

// The poller looks at the gate before each poll, but a poll that began just before the gate closed
// can still be waiting for its reply. The zero must then wait for the port as well, or the two
// requests would meet on the line and count as bad.
TEST_F(HubTest, ZeroDuringPollsNeverOverlapsOnTheWire) {
  Open();
  sim_->SetReplyDelay(60ms);  // long polls, so the zero's pause alone would not be enough
  std::atomic<bool> stop{false};
  FlagGate gate(true);
  std::thread poller([&] {
    // A table of its own keeps this thread away from the fixture's values.
    ChannelTable scratch;
    while (!stop) {
      if (gate.Get()) PollAllChannels(link_, kAddress, 0.001f, scratch);
    }
  });
  for (int channel : {3, 4, 5}) {
    EXPECT_EQ(ZeroChannel(channel, link_, kAddress, gate), Outcome::kGood);
  }
  stop = true;
  poller.join();
  EXPECT_EQ(sim_->Stats().badRequests, 0u);
}

// The acquisition thread asks for the port again the moment a poll ends. Whatever the hub
// does, a thread that asks meanwhile must get it once the poll in flight is over.
struct Unanswering {
  const char* name;
  sim::FaultRates faults;
  bool silent;
};

void PrintTo(const Unanswering& u, std::ostream* os) {
  *os << u.name;
}

class UnansweringHub : public HubTest, public ::testing::WithParamInterface<Unanswering> {};

// No gate holds this poller back, so the port's lock alone decides who goes next.
TEST_P(UnansweringHub, PortIsHandedOverWithinOnePollWhilePollsRunBackToBack) {
  Open();
  sim_->SetFaults(GetParam().faults);
  sim_->SetSilent(GetParam().silent);
  std::atomic<bool> stop{false};
  std::atomic<int> polls{0};
  std::thread poller([&] {
    ChannelTable scratch;
    while (!stop) {
      PollAllChannels(link_, kAddress, 0.001f, scratch);
      ++polls;
    }
  });
  Clock::duration longest{};
  for (int i = 0; i < 8; ++i) {
    // The counter moves when a poll ends and the next begins at once, so the request for the lock
    // falls near the start of a poll, close to the longest fair wait.
    const int before = polls;
    while (polls == before) std::this_thread::sleep_for(1ms);  // a poll is under way
    const auto asked = Clock::now();
    // Held to the end of the loop body and then released; the poller needs it back for the counter
    // to move in the next round.
    std::lock_guard lock(link_.lock);
    longest = std::max(longest, Clock::now() - asked);
  }
  stop = true;
  poller.join();
  // One poll's budget is about 0.3 s; a lock that the poller can win again waits for seconds.
  EXPECT_LT(longest, 2s) << std::chrono::duration<double>(longest).count() << " s";
}

INSTANTIATE_TEST_SUITE_P(Hubs, UnansweringHub,
                         ::testing::Values(Unanswering{"Silent", {}, true},
                                           Unanswering{
                                               "TruncatesEveryReply", {.truncate = 1.0}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class PacedBaud : public HubTest, public ::testing::WithParamInterface<uint32_t> {};

// Pacing makes the reply take its real time on the line. At 9600 baud and at least 10 bits a byte,
// 245 bytes need some 255 ms, so a budget cut much below that fails here first.
TEST_P(PacedBaud, FullReplyArrivesWithinTheBudgetAtEveryLineSpeed) {
  Open({.baud = GetParam(), .pace = true});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Poll().outcome, Outcome::kGood) << i;
  EXPECT_EQ(Value(60), ValueFor(60));
}

INSTANTIATE_TEST_SUITE_P(Rates, PacedBaud, ::testing::Values(9600u, 19200u, 38400u));

}  // namespace
}  // namespace tarvix
