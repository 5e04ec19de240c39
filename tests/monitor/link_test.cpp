#include "monitor/link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hub/serial_port.h"
#include "monitor/monitor_state.h"
#include "recording_reports.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

enum class Do {
  kOpen,    // a port on the simulator in place, then Opened
  kClose,   // no port, then Closed
  kPoll,    // a poll begun and ended now
  kBegin,   // a poll begins ...
  kEnd,     // ... and ends, after whatever the steps between did
  kUnplug,  // the device goes away; no poll notices yet
};

struct Step {
  Do what;
  LinkState after;
  std::optional<Outcome> last;       // Link::Status::lastOutcome after the step
  Outcome outcome = Outcome::kGood;  // kPoll, kEnd
};

struct LinkCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkSteps : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkSteps, EachStepLeavesItsState) {
  sim::HubSimulator hub{sim::HubOptions{}};
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  SharedPort port;
  Link link(port);
  uint64_t begun = 0;
  int k = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(k++));
    switch (step.what) {
      case Do::kOpen:
        port.port.reset();  // the device is held by one port at a time
        port.port =
            std::make_unique<SerialPort>(hub.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
        ASSERT_TRUE(port.port->IsConnected());
        link.Opened();
        break;
      case Do::kClose:
        port.port.reset();
        link.Closed();
        break;
      case Do::kPoll:
        link.PollEnded(link.Generation(), step.outcome);
        break;
      case Do::kBegin:
        begun = link.Generation();
        break;
      case Do::kEnd:
        link.PollEnded(begun, step.outcome);
        break;
      case Do::kUnplug:
        port.port->Close();
        break;
    }
    const Link::Status status = link.Now();
    EXPECT_EQ(status.state, step.after);
    EXPECT_EQ(status.lastOutcome, step.last);
    EXPECT_EQ(link.Connected(), step.after != LinkState::kNotConnected);
  }
}

constexpr auto kNotConnected = LinkState::kNotConnected;
constexpr auto kOpening = LinkState::kOpening;
constexpr auto kReading = LinkState::kReading;
constexpr auto kNoAnswer = LinkState::kNoAnswer;
constexpr auto kPortLost = LinkState::kPortLost;
constexpr auto kNone = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Transitions, LinkSteps,
    ::testing::Values(
        // Only a connect leaves "not connected"; polls of no line say nothing.
        LinkCase{"polls_before_a_connect",
                 {{Do::kPoll, kNotConnected, kNone, Outcome::kGood},
                  {Do::kPoll, kNotConnected, kNone, Outcome::kNotSent}}},
        LinkCase{"each_outcome_after_a_connect",
                 {{Do::kOpen, kOpening, kNone},
                  {Do::kPoll, kReading, Outcome::kGood, Outcome::kGood},
                  {Do::kPoll, kNoAnswer, Outcome::kTimeout, Outcome::kTimeout},
                  {Do::kPoll, kNoAnswer, Outcome::kCrcError, Outcome::kCrcError},
                  {Do::kPoll, kNoAnswer, Outcome::kWrongAddress, Outcome::kWrongAddress},
                  {Do::kPoll, kNoAnswer, Outcome::kException, Outcome::kException},
                  {Do::kPoll, kPortLost, Outcome::kNotSent, Outcome::kNotSent},
                  {Do::kPoll, kReading, Outcome::kGood, Outcome::kGood}}},
        // A connect that keeps its port starts afresh as one that opened a new one.
        LinkCase{"connect_again",
                 {{Do::kOpen, kOpening, kNone},
                  {Do::kPoll, kNoAnswer, Outcome::kTimeout, Outcome::kTimeout},
                  {Do::kOpen, kOpening, kNone}}},
        // The poll under way when the port was replaced ran on the old one.
        LinkCase{"poll_of_the_port_before",
                 {{Do::kOpen, kOpening, kNone},
                  {Do::kPoll, kReading, Outcome::kGood, Outcome::kGood},
                  {Do::kBegin, kReading, Outcome::kGood},
                  {Do::kOpen, kOpening, kNone},
                  {Do::kEnd, kOpening, kNone, Outcome::kNotSent},
                  {Do::kPoll, kReading, Outcome::kGood, Outcome::kGood}}},
        LinkCase{"poll_ending_after_the_close",
                 {{Do::kOpen, kOpening, kNone},
                  {Do::kBegin, kOpening, kNone},
                  {Do::kClose, kNotConnected, kNone},
                  {Do::kEnd, kNotConnected, kNone, Outcome::kGood}}},
        // The port's own mark counts before any poll reports it, and a new port ends it.
        LinkCase{"device_gone_then_reopened",
                 {{Do::kOpen, kOpening, kNone},
                  {Do::kPoll, kReading, Outcome::kGood, Outcome::kGood},
                  {Do::kUnplug, kPortLost, Outcome::kGood},
                  {Do::kPoll, kPortLost, Outcome::kTimeout, Outcome::kTimeout},
                  {Do::kOpen, kOpening, kNone}}},
        LinkCase{"device_gone_while_opening",
                 {{Do::kOpen, kOpening, kNone}, {Do::kUnplug, kPortLost, kNone}}},
        // A closed line is not connected, whatever its last port was.
        LinkCase{"close_after_a_loss",
                 {{Do::kOpen, kOpening, kNone},
                  {Do::kUnplug, kPortLost, kNone},
                  {Do::kClose, kNotConnected, kNone}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The acquisition thread moves the link as its polls end, before it reports them.
TEST(LinkPolled, FollowsTheHubThroughTheAcquisitionThread) {
  sim::HubSimulator hub{sim::HubOptions{}};
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  testing::RecordingReports reports;
  MonitorState state;
  state.port.port =
      std::make_unique<SerialPort>(hub.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(state.port.port->IsConnected());
  state.busAddress = 128;
  state.link.Opened();
  state.Start(reports);
  state.SetPollingEnabled(true);
  const auto reported = [&reports](Outcome outcome) {
    return reports.WaitFor(
        [outcome](auto& d) { return !d.outcomes.empty() && d.outcomes.back() == outcome; });
  };
  ASSERT_TRUE(reported(Outcome::kGood));
  // The hub changes only once the state is read: a later poll may have moved the link since.
  EXPECT_EQ(state.link.State(), LinkState::kReading);
  hub.SetSilent(true);
  ASSERT_TRUE(reported(Outcome::kTimeout));
  EXPECT_EQ(state.link.State(), LinkState::kNoAnswer);
  EXPECT_EQ(state.link.Now().lastOutcome, Outcome::kTimeout);
  hub.Stop();
  ASSERT_TRUE(reported(Outcome::kNotSent));
  EXPECT_EQ(state.link.State(), LinkState::kPortLost);
  state.Shutdown();
}

}  // namespace
}  // namespace tarvix
