// The transactions over a network port: the simulated hub behind a device server of the
// test's own (tests/support/tcp_relay.h) that hands replies on six bytes at a time, as
// gateways do. Frames, outcomes and values must be those of the pty.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "hub/serial_port.h"
#include "hub/transactions.h"
#include "sim/hub_simulator.h"
#include "tcp_relay.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kAddress = 128;

// Exchange hands back the state it replaces, which is how a transaction can pause polling and
// later restore what it found. This gate starts at false because no poller runs beside these
// tests.
class IdleGate final : public PollingGate {
 public:
  bool Exchange(bool enabled) override { return enabled_.exchange(enabled); }

 private:
  std::atomic<bool> enabled_{false};
};

// The path is built from the hub outwards: SetUp starts the simulator, StartRelay needs its pty
// path, and Connect needs the relay's name. A test may also put a SerialPort straight on the pty,
// as long as the relay is not reading it at the same time.
class NetworkHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    SetCounts(1);
  }
  // Taken down in the reverse order of the build, so that the relay is gone before the pty it
  // forwards to.
  void TearDown() override {
    link_.port.reset();
    relay_.reset();
    sim_.Stop();
  }
  void SetCounts(int32_t factor) {
    for (int c = 1; c <= kChannelCount; ++c) sim_.SetChannelCounts(c, Counts(c, factor));
  }
  // Odd channels are negative: channel 3 gives -3003 at factor 1 and -9009 at factor 3. The factor
  // tells replies from different moments apart.
  static int32_t Counts(int channel, int32_t factor) {
    return (channel % 2 ? -1 : 1) * channel * 1001 * factor;
  }
  void StartRelay(uint16_t port = 0) {
    relay_ = std::make_unique<testing::TcpRelay>(
        testing::TcpRelay::Options{sim_.SlavePath(), 6, std::chrono::microseconds(500)});
    std::string error;
    ASSERT_TRUE(relay_->Start(&error, port)) << error;
  }
  void Connect() {
    link_.port = OpenHubLink(relay_->Name(), 38400, kNoParity, kTwoStopBits, 0ms);
    ASSERT_TRUE(link_.port->IsConnected()) << DescribeOpenError(link_.port->OpenFailure());
  }
  // The 7.0 fill keeps an earlier poll's values from passing for new ones. No channel's expected
  // value is 7.0; channel 7 at factor 1, for example, is -7.007.
  PollResult Poll() {
    for (auto& v : values_) v.store(7.0f);
    return PollAllChannels(link_, kAddress, 0.001f, values_);
  }
  std::vector<float> Values() const {
    std::vector<float> out;
    for (const auto& v : values_) out.push_back(v.load());
    return out;
  }

  sim::HubSimulator sim_{sim::HubOptions{}};
  std::unique_ptr<testing::TcpRelay> relay_;
  SharedPort link_;
  ChannelTable values_;
};

TEST_F(NetworkHubTest, PollsGiveTheValuesThePtyGives) {
  link_.port = std::make_unique<SerialPort>(sim_.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_EQ(Poll(), (PollResult{Outcome::kGood, kChannelCount}));
  const std::vector<float> overThePty = Values();
  // The direct port must close before the relay opens the same pty, or the two readers would share
  // out the reply's bytes between them.
  link_.port.reset();

  StartRelay();
  Connect();
  for (int poll = 0; poll < 5; ++poll) {
    ASSERT_EQ(Poll(), (PollResult{Outcome::kGood, kChannelCount})) << "poll " << poll;
    EXPECT_EQ(Values(), overThePty);
  }
  EXPECT_EQ(sim_.ReceivedFrames().back(), BuildReadAllFrame(kAddress));
}

TEST_F(NetworkHubTest, ZeroAndSettingsFramesReachTheHub) {
  StartRelay();
  Connect();
  IdleGate gate;
  EXPECT_EQ(ZeroChannel(7, link_, kAddress, gate), Outcome::kGood);
  EXPECT_EQ(sim_.ReceivedFrames().back(), BuildZeroFrame(kAddress, 7));
  const Frame address = BuildSetAddressFrame(kAddress, 12);
  EXPECT_EQ(SendSettingsFrame(address, link_, gate), Outcome::kGood);
  // Waiting for the second request makes sure that the last frame received is the settings frame
  // and not the zero before it.
  ASSERT_TRUE(sim_.WaitForRequests(2, 5s));
  EXPECT_EQ(sim_.ReceivedFrames().back(), address);
  EXPECT_EQ(sim_.Address(), 12);
}

// A reply that comes after its poll gave up is on the connection when the next request goes
// out: it must be dropped, not read as the next reply.
TEST_F(NetworkHubTest, ALateReplyIsThrownAwayBeforeTheNextRequest) {
  StartRelay();
  Connect();
  sim_.SetFaults({.late = 1.0});
  ASSERT_EQ(Poll().outcome, Outcome::kTimeout);
  ASSERT_TRUE(sim_.WaitForRequests(1, 5s));
  // With a 3-byte header and a 2-byte CRC this is 245 bytes.
  const std::size_t replySize = kReadAllHeaderSize + 240 + kCrcSize;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // WaitReadable is satisfied by the first piece, so the loop goes on until the entire reply is
  // queued. A part still on its way could otherwise arrive after the next poll's drop.
  while (link_.port->QueuedBytes() < replySize && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(link_.port->WaitReadable(1s));
    if (link_.port->QueuedBytes() < replySize) std::this_thread::sleep_for(1ms);  // more pieces
  }
  ASSERT_EQ(link_.port->QueuedBytes(), replySize);

  sim_.SetFaults({});
  // The queued reply was made with factor 1, so channel 2 would read 2.002 if it were taken for
  // the new one, which must give 6.006.
  SetCounts(3);
  ASSERT_EQ(Poll(), (PollResult{Outcome::kGood, kChannelCount}));
  for (int c = 1; c <= kChannelCount; ++c) {
    EXPECT_EQ(Values()[static_cast<std::size_t>(c - 1)], static_cast<float>(Counts(c, 3)) * 0.001f)
        << c;
  }
}

TEST_F(NetworkHubTest, AServerThatGoesAwayIsALostPortAndOneThatComesBackConnectsAgain) {
  StartRelay();
  Connect();
  ASSERT_EQ(Poll().outcome, Outcome::kGood);
  const uint16_t port = relay_->Port();
  relay_->Stop();
  Outcome outcome = Outcome::kGood;
  // A closed connection may come to light only when a poll uses it, hence up to three tries.
  for (int poll = 0; poll < 3 && link_.port->IsConnected(); ++poll) outcome = Poll().outcome;
  EXPECT_NE(outcome, Outcome::kGood);
  EXPECT_FALSE(link_.port->IsConnected());
  EXPECT_EQ(Poll().outcome, Outcome::kNotSent);

  const auto refused = OpenHubLink(relay_->Name(), 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_EQ(refused->OpenFailure(), OpenError::kConnectionRefused);

  // The stopped relay was kept for its name until here. The new one takes the saved port, and
  // Connect then makes a new port object in place of the lost one.
  relay_.reset();
  StartRelay(port);
  Connect();
  EXPECT_EQ(Poll(), (PollResult{Outcome::kGood, kChannelCount}));
}

}  // namespace
}  // namespace tarvix
