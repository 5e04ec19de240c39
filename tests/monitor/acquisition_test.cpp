#include "monitor/acquisition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "recording_displays.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    for (int c = 1; c <= kChannelCount; ++c) sim_.SetChannelCounts(c, c * 10);
    ASSERT_TRUE(portName.Set(sim_.SlavePath()));
    state_.port.port = std::make_unique<SerialPort>(38400, kNoParity, kTwoStopBits, 0ms);
    ASSERT_TRUE(state_.port.port->IsConnected());
    state_.busAddress = 128;
    state_.Start(displays_);
  }
  void TearDown() override {
    state_.Shutdown();
    sim_.Stop();
  }
  template <typename Predicate>
  bool WaitFor(Predicate done) {
    return displays_.WaitFor(done);
  }
  std::size_t TrendSize() {
    std::lock_guard lock(displays_.mutex);
    return displays_.trend.size();
  }

  sim::HubSimulator sim_{sim::HubOptions{}};
  testing::RecordingDisplays displays_;
  MonitorState state_;
};

TEST_F(AcquisitionTest, GoodCycleShowsSampleAllChannelsInOrderAndTrend) {
  state_.selectedChannel = 4;
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 2; }));
  state_.SetPollingEnabled(false);
  std::lock_guard lock(displays_.mutex);
  EXPECT_EQ(displays_.large.front(), "0.050000");
  EXPECT_EQ(displays_.trend.front(), 50 * 0.001f);
  ASSERT_GE(displays_.channels.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    const auto& call = displays_.channels[static_cast<std::size_t>(i)];
    EXPECT_EQ(call.channel, i + 1);
    EXPECT_EQ(call.page, i / 10);
    EXPECT_EQ(call.value, static_cast<float>((i + 1) * 10) * 0.001f);
  }
}

struct GateCase {
  int32_t channelOneCounts;
  bool shown;
};

void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.channelOneCounts << " counts";
}

class Gate : public AcquisitionTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, IsStrictlyAboveMinusFifty) {
  sim_.SetChannelCounts(1, GetParam().channelOneCounts);
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.outcomes.size() >= 5; }));
  state_.SetPollingEnabled(false);
  std::lock_guard lock(displays_.mutex);
  EXPECT_EQ(!displays_.trend.empty(), GetParam().shown);
  EXPECT_EQ(!displays_.large.empty(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(ChannelOne, Gate,
                         ::testing::Values(GateCase{-50000, false}, GateCase{-49999, true},
                                           GateCase{-60000, false}, GateCase{0, true}));

TEST_F(AcquisitionTest, TimeoutAfterGoodCyclesKeepsTheDisplays) {
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 1; }));
  sim_.SetSilent(true);
  // Wait for two failed polls in a row, then no further display may come.
  ASSERT_TRUE(WaitFor([](auto& d) {
    return d.outcomes.size() >= 2 && d.outcomes.back() == PollOutcome::kTimeout &&
           d.outcomes[d.outcomes.size() - 2] == PollOutcome::kTimeout;
  }));
  const std::size_t shown = TrendSize();
  ASSERT_TRUE(WaitFor([](auto& d) {
    return d.outcomes.size() >= 4 && d.outcomes.back() == PollOutcome::kTimeout;
  }));
  EXPECT_EQ(TrendSize(), shown);
  EXPECT_EQ(state_.values[0].load(), kTimeoutMark);
  EXPECT_EQ(state_.values[59].load(), 600 * 0.001f);
  sim_.SetSilent(false);
  ASSERT_TRUE(WaitFor([shown](auto& d) { return d.trend.size() > shown; }));
}

TEST_F(AcquisitionTest, ReplyCoveringFewerChannelsKeepsTheRest) {
  state_.values[59] = 3.25f;
  sim_.SetByteCountOverride(224);
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.channels.size() >= 60; }));
  state_.SetPollingEnabled(false);
  std::lock_guard lock(displays_.mutex);
  EXPECT_EQ(displays_.channels[55].value, 560 * 0.001f);
  EXPECT_EQ(displays_.channels[59].value, 3.25f);
}

TEST_F(AcquisitionTest, PausedPollingIdlesWithoutPolling) {
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 1; }));
  state_.SetPollingEnabled(false);
  std::this_thread::sleep_for(250ms);  // a cycle under way finishes
  const auto requests = sim_.Stats().requests;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sim_.Stats().requests, requests);
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([requests, this](auto&) { return sim_.Stats().requests > requests; }));
}

TEST_F(AcquisitionTest, ShutdownWhilePollingIsPrompt) {
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  state_.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace tarvix
