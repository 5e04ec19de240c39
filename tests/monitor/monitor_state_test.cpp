/*
 * Runs a MonitorState with no serial port attached and checks its idle defaults, its polling flag
 * and what its workers report. Where workers run, the path is the same: Start hands them the
 * reports object, SetPollingEnabled(true) lets polls begin, and Shutdown ends them before the test
 * reads the collected reports without a lock. The reports are declared ahead of the state, so they
 * outlive it.
 */
#include "monitor/monitor_state.h"

#include <gtest/gtest.h>

#include <chrono>

#include "recording_reports.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

TEST(MonitorState, StartsWithEveryGateClosedAndTablesCleared) {
  MonitorState state;
  for (const auto& entry : state.values) EXPECT_EQ(entry.load(), 0.0f);
  EXPECT_EQ(state.limits.Table(), LimitTable{});
  EXPECT_EQ(state.selectedChannel.load(), 0);
  EXPECT_EQ(state.scale.load(), 0.001f);
  EXPECT_EQ(state.recordIntervalMs.load(), 200);
  EXPECT_EQ(state.pollingEnabled.load(), 0);
  EXPECT_EQ(state.quitRequested.load(), 0);
  EXPECT_EQ(state.recording.load(), 0);
  EXPECT_FALSE(state.link.Connected());
  EXPECT_EQ(state.busAddress.load(), 0);
  EXPECT_EQ(state.port.port, nullptr);
  EXPECT_FALSE(state.recordFile.IsOpen());
}

TEST(MonitorState, IdleWorkersStopPromptlyAndShutdownRunsOnce) {
  testing::RecordingReports reports;
  MonitorState state;
  state.Start(reports);
  ASSERT_EQ(state.RunningWorkers(), 2);
  const auto start = std::chrono::steady_clock::now();
  state.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(state.RunningWorkers(), 0);
  EXPECT_EQ(state.quitRequested.load(), 1);
  EXPECT_EQ(state.pollingEnabled.load(), 0);
  state.Shutdown();  // a second way of closing the window
  // Polling was not switched on, so the running workers had no attempt to report.
  EXPECT_TRUE(reports.outcomes.empty());
}

TEST(MonitorState, ExchangeReturnsTheFlagItFound) {
  MonitorState state;
  EXPECT_FALSE(state.Exchange(true));
  EXPECT_EQ(state.pollingEnabled.load(), 1);
  EXPECT_TRUE(state.Exchange(false));
  EXPECT_EQ(state.pollingEnabled.load(), 0);
}

TEST(AcquisitionWithoutPort, RestsInsteadOfSpinning) {
  testing::RecordingReports reports;
  MonitorState state;
  state.Start(reports);
  state.SetPollingEnabled(true);
  std::this_thread::sleep_for(500ms);
  state.Shutdown();
  // About one attempt per 100 ms rest; a spinning loop would make thousands.
  EXPECT_GE(reports.outcomes.size(), 2u);
  // 500 ms at one attempt per 100 ms gives about five; the bounds of 2 and 20 leave room for a
  // slow or uneven scheduler.
  EXPECT_LE(reports.outcomes.size(), 20u);
  for (Outcome o : reports.outcomes) EXPECT_EQ(o, Outcome::kNotSent);
}

TEST(AcquisitionWithoutPort, ValuesLeftInTheTableAreNoReadings) {
  testing::RecordingReports reports;
  MonitorState state;
  state.values[3] = 1.5f;  // passes the gate, but no hub sent it
  state.selectedChannel = 3;
  state.Start(reports);
  state.SetPollingEnabled(true);
  // Two reported cycles show that the loop did run with the planted value in place, so the empty
  // trend below is a result and not a matter of timing.
  ASSERT_TRUE(reports.WaitFor([](auto& d) { return d.cycles.size() >= 2; }));
  state.Shutdown();
  EXPECT_TRUE(reports.trend.empty());
  for (const PollCycle& cycle : reports.cycles) {
    EXPECT_FALSE(cycle.shown);
    EXPECT_EQ(cycle.readings.channels, 0);
  }
  EXPECT_EQ(state.LatestReadings().channels, 0);
}

}  // namespace
}  // namespace tarvix
