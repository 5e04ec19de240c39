/*
 * Sends the commands that change the hub's baud rate, parity and address to a simulated hub, and
 * checks that both ends move together or not at all. After a good command the simulator, the port
 * and the stored settings must agree; after a refused or unsent one the old settings must stand. A
 * poll then shows whether the two still understand each other. Start is never called, so the tests
 * make these polls themselves, on their own thread.
 */
#include "monitor/hub_settings.h"

#include <gtest/gtest.h>

#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

class HubSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(hub_.Start(&error)) << error;
    // ReopenPort is given no path, so the name has to be set before it is called.
    ASSERT_TRUE(portName.Set(hub_.SlavePath()));
    state_.baudRate = 38400;
    state_.paritySelection = 0;
    state_.busAddress = 128;
    ReopenPort(state_, 38400, 0, 0ms);
    ASSERT_TRUE(state_.port.port->IsConnected());
  }
  void TearDown() override {
    state_.Shutdown();
    hub_.Stop();
  }
  // The simulator takes a frame a moment after it left the port.
  void WaitTaken(uint64_t before) { ASSERT_TRUE(hub_.WaitForRequests(before + 1, 2s)); }
  // Reads the address anew at each call, so after an address change the poll goes to the new one.
  Outcome Poll() {
    return PollAllChannels(state_.port, state_.busAddress.load(), 0.001f, state_.values).outcome;
  }

  sim::HubSimulator hub_{sim::HubOptions{}};
  MonitorState state_;
};

TEST_F(HubSettingsTest, BaudChangesAndBackKeepPollsGoing) {
  struct Step {
    int position;
    uint32_t baud;
  };
  // Starts from 38400 and ends there, so each step is a real change and the way back is covered
  // too.
  for (const Step step : {Step{0, 9600}, Step{1, 19200}, Step{2, 38400}}) {
    SCOPED_TRACE(step.baud);
    // Counted before the command: it can return before the simulator has taken the frame, and
    // reading the hub's settings too early would show the old ones.
    const auto before = hub_.Stats().requests;
    EXPECT_EQ(ChangeHubBaudRate(state_, step.position, 0ms), Outcome::kGood);
    WaitTaken(before);
    EXPECT_EQ(hub_.Baud(), step.baud);
    EXPECT_EQ(state_.port.port->Baud(), step.baud);
    EXPECT_EQ(state_.baudRate, static_cast<int32_t>(step.baud));
    EXPECT_EQ(state_.pollingEnabled.load(), 1);
    EXPECT_EQ(Poll(), Outcome::kGood);
  }
}

TEST_F(HubSettingsTest, ParityChangesThroughAllThree) {
  // The fixture starts at position 0, so this order makes each step a change and ends where it
  // began.
  for (const int position : {1, 2, 0}) {
    SCOPED_TRACE(position);
    const auto before = hub_.Stats().requests;
    EXPECT_EQ(ChangeHubParity(state_, position, 0ms), Outcome::kGood);
    WaitTaken(before);
    EXPECT_EQ(hub_.ParityCode(), position);
    EXPECT_EQ(state_.paritySelection, position);
    // The simulator's code equals the list position, but the port has its own parity value, so the
    // position is mapped first.
    EXPECT_EQ(state_.port.port->Parity(), ParityForSelection(position).parity);
    EXPECT_EQ(Poll(), Outcome::kGood);
  }
}

TEST_F(HubSettingsTest, AddressChangeAndBack) {
  auto before = hub_.Stats().requests;
  EXPECT_EQ(ChangeHubAddress(state_, 12), Outcome::kGood);
  WaitTaken(before);
  EXPECT_EQ(hub_.Address(), 12);
  EXPECT_EQ(state_.busAddress.load(), 12);
  EXPECT_EQ(Poll(), Outcome::kGood);
  before = hub_.Stats().requests;
  // The hub now listens at 12, so this command arrives only if it is sent to the address just
  // stored.
  EXPECT_EQ(ChangeHubAddress(state_, 128), Outcome::kGood);
  WaitTaken(before);
  EXPECT_EQ(hub_.Address(), 128);
  EXPECT_EQ(Poll(), Outcome::kGood);
}

TEST_F(HubSettingsTest, RefusedCommandsSendNothing) {
  const auto before = hub_.Stats().requests;
  // The range must be checked on the full int: cut to a byte, 100000 would become 160 and -1 would
  // become 255.
  for (int address : {0, 255, -1, 100000}) {
    EXPECT_EQ(ChangeHubAddress(state_, address), Outcome::kOutOfRange) << address;
  }
  // The port object stays open; the link's state alone makes the commands answer kNotConnected.
  state_.link.Closed();
  EXPECT_EQ(ChangeHubAddress(state_, 12), Outcome::kNotConnected);
  EXPECT_EQ(ChangeHubBaudRate(state_, 0, 0ms), Outcome::kNotConnected);
  EXPECT_EQ(ChangeHubParity(state_, 1, 0ms), Outcome::kNotConnected);
  EXPECT_EQ(hub_.Stats().requests, before);
  EXPECT_EQ(state_.busAddress.load(), 128);
}

// A text typed into a list selects no entry: no code the hub does not define may reach it,
// and the port, the settings and the polls stay as they were.
TEST_F(HubSettingsTest, PositionWithoutACodeSendsNothing) {
  // Switched off so that a refused command that turned polling on would show in the check at the
  // end.
  state_.SetPollingEnabled(false);
  // Kept for comparison only: the same pointer afterwards means that the port was not replaced.
  const HubLink* port = state_.port.port.get();
  for (const int position : {-1, 3, 255}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(ChangeHubBaudRate(state_, position, 0ms), Outcome::kOutOfRange);
    EXPECT_EQ(ChangeHubParity(state_, position, 0ms), Outcome::kOutOfRange);
  }
  EXPECT_TRUE(hub_.ReceivedFrames().empty());
  EXPECT_EQ(state_.port.port.get(), port);
  EXPECT_EQ(state_.baudRate, 38400);
  EXPECT_EQ(state_.paritySelection, 0);
  EXPECT_EQ(state_.pollingEnabled.load(), 0);
  EXPECT_EQ(Poll(), Outcome::kGood);
}

// No frame reached the hub, so it still talks at its old settings: nothing may move to new
// ones, and the port comes back at the old ones.
TEST_F(HubSettingsTest, LostPortSendsNothingAndKeepsTheOldSettings) {
  state_.baudRate = 38400;
  state_.paritySelection = 0;
  state_.port.port->Close();
  EXPECT_EQ(ChangeHubAddress(state_, 12), Outcome::kNotSent);
  EXPECT_EQ(state_.busAddress.load(), 128);
  // The address command left the port closed, so this one meets a lost port as well. It reopens
  // the port at the old rate despite the failure, which is why the port is closed again before the
  // parity command.
  EXPECT_EQ(ChangeHubBaudRate(state_, 0, 0ms), Outcome::kNotSent);
  EXPECT_EQ(state_.baudRate, 38400);
  ASSERT_TRUE(state_.port.port->IsConnected());
  EXPECT_EQ(state_.port.port->Baud(), 38400u);
  state_.port.port->Close();
  EXPECT_EQ(ChangeHubParity(state_, 1, 0ms), Outcome::kNotSent);
  EXPECT_EQ(state_.paritySelection, 0);
  EXPECT_EQ(state_.port.port->Parity(), kNoParity);
  EXPECT_EQ(state_.pollingEnabled.load(), 1);
  EXPECT_TRUE(hub_.ReceivedFrames().empty());
  EXPECT_EQ(Poll(), Outcome::kGood);
}

}  // namespace
}  // namespace tarvix
