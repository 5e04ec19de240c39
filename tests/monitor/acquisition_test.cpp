/*
 * Runs the acquisition loop of MonitorState against a simulated hub over a serial port and checks
 * what it reports and how fast it polls. Replies travel from the simulator through the port to the
 * loop, which hands cycles, outcomes and trend points to the recording and keeps the latest values
 * in the state. A test sets up the simulator, switches polling on, waits for the recording to meet
 * a condition and then judges it. The recording is shared with the loop, so tests hold its mutex
 * while they read it directly.
 */
#include "monitor/acquisition.h"
#include "hub/serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "recording_reports.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

// The port has to be connected before Start, and Shutdown comes before the simulator stops, so the
// loop does not lose its hub while it still runs.
class AcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    // Each channel gets its own value, so a reading that lands in the wrong slot shows: channel 1
    // holds 10 counts, channel 60 holds 600.
    for (int c = 1; c <= kChannelCount; ++c) sim_.SetChannelCounts(c, c * 10);
    state_.port.port =
        std::make_unique<SerialPort>(sim_.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
    ASSERT_TRUE(state_.port.port->IsConnected());
    state_.busAddress = 128;
    state_.Start(reports_);
  }
  void TearDown() override {
    state_.Shutdown();
    sim_.Stop();
  }
  template <typename Predicate>
  bool WaitFor(Predicate done) {
    return reports_.WaitFor(done);
  }
  // Takes the mutex itself, so call it only where the lock is not already held.
  std::size_t TrendSize() {
    std::lock_guard lock(reports_.mutex);
    return reports_.trend.size();
  }

  // Members are destroyed in reverse order: the state goes first, while the recording and the
  // simulator it works with still exist.
  sim::HubSimulator sim_{sim::HubOptions{}};
  testing::RecordingReports reports_;
  MonitorState state_;
};

TEST_F(AcquisitionTest, GoodCycleCarriesEveryChannelAndTheSample) {
  // The selection counts from 0: index 4 is channel 5, which holds 50 counts, hence the sample of
  // 50 * 0.001.
  state_.selectedChannel = 4;
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 2; }));
  state_.SetPollingEnabled(false);
  // Still needed after polling is switched off, because a cycle under way finishes and may yet be
  // recorded.
  std::lock_guard lock(reports_.mutex);
  const PollCycle& cycle = reports_.cycles.front();
  EXPECT_TRUE(cycle.shown);
  EXPECT_EQ(cycle.selectedChannel, 4);
  EXPECT_EQ(cycle.sample, 50 * 0.001f);
  EXPECT_EQ(reports_.trend.front(), 50 * 0.001f);
  ASSERT_EQ(cycle.readings.channels, 60);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(cycle.readings.values[static_cast<std::size_t>(i)],
              static_cast<float>((i + 1) * 10) * 0.001f);
  }
}

struct ChannelOneCase {
  int32_t channelOneCounts;
  int precisionIndex;  // 1: 0.0001 mm a count, which makes -500000 counts exactly -50.0
};

// GoogleTest finds this overload by argument-dependent lookup and prints it for a failing case;
// without it the struct would show as raw bytes.
void PrintTo(const ChannelOneCase& c, std::ostream* os) {
  *os << c.channelOneCounts << " counts at scale "
      << (c.precisionIndex == 1 ? kFineScale : kDefaultScale);
}

class ChannelOne : public AcquisitionTest, public ::testing::WithParamInterface<ChannelOneCase> {};

// A good poll is shown whatever channel 1 reads: a probe far below zero is a reading, and
// the other 59 channels and the trend must not freeze on it.
TEST_P(ChannelOne, AnyReadingOfAGoodPollIsShown) {
  sim_.SetChannelCounts(1, GetParam().channelOneCounts);
  const float scale = GetParam().precisionIndex == 1 ? kFineScale : kDefaultScale;
  // Set before polling is switched on, since the loop below expects this scale in every recorded
  // cycle.
  state_.scale = scale;
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.outcomes.size() >= 3; }));
  state_.SetPollingEnabled(false);
  std::lock_guard lock(reports_.mutex);
  EXPECT_EQ(reports_.trend.size(), reports_.cycles.size());
  for (const PollCycle& cycle : reports_.cycles) {
    EXPECT_TRUE(cycle.shown);
    EXPECT_EQ(cycle.readings.values[0], static_cast<float>(GetParam().channelOneCounts) * scale);
  }
}

// At the fine scale -499999 counts are -49.9999, one count above the -50 of the first case, so
// both sides of that value are covered.
INSTANTIATE_TEST_SUITE_P(AtAndBelowMinusFifty, ChannelOne,
                         ::testing::Values(ChannelOneCase{-500000, 1}, ChannelOneCase{-499999, 1},
                                           ChannelOneCase{-60000, 0}, ChannelOneCase{0, 0}));

TEST_F(AcquisitionTest, TimeoutAfterGoodCyclesKeepsTheDisplays) {
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 1; }));
  sim_.SetSilent(true);
  // Wait for two failed polls in a row, then no further display may come.
  ASSERT_TRUE(WaitFor([](auto& d) {
    // The hub may fall silent in the middle of a cycle. After two time-outs in a row the last good
    // cycle has been recorded, so the trend size taken next is final.
    return d.outcomes.size() >= 2 && d.outcomes.back() == Outcome::kTimeout &&
           d.outcomes[d.outcomes.size() - 2] == Outcome::kTimeout;
  }));
  const std::size_t shown = TrendSize();
  ASSERT_TRUE(WaitFor(
      [](auto& d) { return d.outcomes.size() >= 4 && d.outcomes.back() == Outcome::kTimeout; }));
  EXPECT_EQ(TrendSize(), shown);
  // A failed poll puts the mark in the first slot, while the last slot keeps its reading from the
  // good cycles: 600 counts, or 0.6.
  EXPECT_EQ(state_.values[0].load(), kFailureMark);
  EXPECT_EQ(state_.values[59].load(), 600 * 0.001f);
  sim_.SetSilent(false);
  ASSERT_TRUE(WaitFor([shown](auto& d) { return d.trend.size() > shown; }));
}

TEST_F(AcquisitionTest, ReplyCoveringFewerChannelsCarriesOnlyThose) {
  // A channel takes four bytes, so 224 bytes carry 224 / 4 = 56 channels instead of 60. Index 55
  // is the last reading and 56 the first without one.
  sim_.SetByteCountOverride(224);
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return !d.trend.empty(); }));
  state_.SetPollingEnabled(false);
  std::lock_guard lock(reports_.mutex);
  const Readings& readings = reports_.cycles.back().readings;
  EXPECT_EQ(readings.channels, 56);
  EXPECT_EQ(readings.values[55], 560 * 0.001f);
  EXPECT_TRUE(readings.IsReading(55));
  EXPECT_FALSE(readings.IsReading(56));
}

struct FaultRestCase {
  const char* name;
  sim::FaultRates faults;
  std::optional<int> byteCount;
  Outcome outcome;
};

void PrintTo(const FaultRestCase& c, std::ostream* os) {
  *os << c.name;
}

class FaultyHub : public AcquisitionTest, public ::testing::WithParamInterface<FaultRestCase> {};

// A hub that answers every poll at once with a fault is asked about ten times a second, not
// as fast as it answers: the line is shared with other devices.
TEST_P(FaultyHub, IsPolledAtTheRestPace) {
  // Faults are in place before the first poll, so no good cycle can reach the trend, which must
  // stay empty.
  sim_.SetFaults(GetParam().faults);
  sim_.SetByteCountOverride(GetParam().byteCount);
  state_.SetPollingEnabled(true);
  // The first outcome is awaited so that the start of polling does not fall into the measured
  // second.
  ASSERT_TRUE(WaitFor([](auto& d) { return !d.outcomes.empty(); }));
  const auto begin = std::chrono::steady_clock::now();
  const auto before = sim_.Stats().requests;
  std::this_thread::sleep_for(1s);
  const auto polls = sim_.Stats().requests - before;
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  state_.SetPollingEnabled(false);
  // The clock is read before the first count and after the second, so the elapsed time covers all
  // counted polls even if the sleep runs long. 1000 ms allow 1000 / 100 + 2 = 12 polls, 1250 ms
  // allow 14.
  EXPECT_LE(polls,
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100 + 2);
  std::lock_guard lock(reports_.mutex);
  EXPECT_TRUE(reports_.trend.empty());
  for (const PollCycle& cycle : reports_.cycles) {
    EXPECT_EQ(cycle.readings.outcome, GetParam().outcome);
    EXPECT_EQ(cycle.readings.channels, 0);
    EXPECT_FALSE(cycle.shown);
  }
}

// Three bytes are less than the four of one channel, so that reply holds no channel at all.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyHub,
    ::testing::Values(
        FaultRestCase{"Exception", {.exception = 1.0}, std::nullopt, Outcome::kException},
        FaultRestCase{"FlippedBit", {.flipBit = 1.0}, std::nullopt, Outcome::kCrcError},
        FaultRestCase{"NoChannel", {}, 3, Outcome::kNoChannel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AcquisitionTest, ReadingsAreForgottenAtConnect) {
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return !d.trend.empty(); }));
  state_.SetPollingEnabled(false);
  state_.ForgetReadings();
  EXPECT_EQ(state_.LatestReadings().channels, 0);
  // Earlier trend points remain, so the wait below must ask for more than these, not just for a
  // trend that is not empty.
  const std::size_t before = TrendSize();
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([before](auto& d) { return d.trend.size() > before; }));
  EXPECT_EQ(state_.LatestReadings().channels, 60);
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
  // This condition ignores the recording and asks the simulator, whose request count is what had
  // to stand still.
  ASSERT_TRUE(WaitFor([requests, this](auto&) { return sim_.Stats().requests > requests; }));
}

TEST_F(AcquisitionTest, ShutdownWhilePollingIsPrompt) {
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitFor([](auto& d) { return d.trend.size() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  // Polling is still on here. TearDown calls Shutdown again, so a second call has to be harmless.
  state_.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace tarvix
