// The trend history: what the chart control is handed after pushes and resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "dialog/trend_history.h"
#include "fake_controls.h"
#include "res/resource_ids.h"

namespace tarvix::dialog {
namespace {

using testing::FakeControls;

constexpr ControlId kChart{res::kMainTemplate, res::kTrendChart};

// The y of the point handed over at x, or none.
std::optional<double> YAt(const TrendPoints& points, double x) {
  for (const TrendPoint& point : points) {
    if (point.x == x) return point.y;
  }
  return std::nullopt;
}

class TrendHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { trend_.SetupTrendChart(); }
  FakeControls controls_;
  TrendHistory trend_{controls_, kChart};
};

TEST_F(TrendHistoryTest, StartsWithTheFixedStyleAndNoPoints) {
  // No reading yet: no line, not one at 0.
  EXPECT_TRUE(controls_.points.empty());
  EXPECT_EQ(controls_.chart.xMin, -1.0);
  EXPECT_EQ(controls_.chart.xMax, 51.0);
  EXPECT_EQ(controls_.chart.xTick, 10.0);
  EXPECT_EQ(controls_.chart.yMin, -25.0);
  EXPECT_EQ(controls_.chart.yMax, 25.0);
  EXPECT_EQ(controls_.chart.lineWidth, 5);
  EXPECT_EQ(controls_.chart.lineColour, 0x000000u);
}

class TrendPushesTest : public TrendHistoryTest, public ::testing::WithParamInterface<int> {};

TEST_P(TrendPushesTest, PushesShiftTowardsOlder) {
  const int pushes = GetParam();
  for (int i = 1; i <= pushes; ++i) trend_.PushTrendSample(static_cast<float>(i));
  EXPECT_EQ(static_cast<int>(controls_.points.size()), std::min(pushes, kHistoryLength));
  // Reading i sits at x = pushes - i; slots no reading has reached are not handed over.
  for (int x = 0; x < kHistoryLength; ++x) {
    const int reading = pushes - x;
    if (reading >= 1) {
      EXPECT_EQ(YAt(controls_.points, x), static_cast<double>(reading)) << "x " << x;
    } else {
      EXPECT_FALSE(YAt(controls_.points, x)) << "x " << x;
    }
  }
  // Oldest first.
  EXPECT_TRUE(std::is_sorted(controls_.points.begin(), controls_.points.end(),
                             [](const TrendPoint& a, const TrendPoint& b) { return a.x > b.x; }));
}

// One, a few, one short of full, full, one beyond full, many rounds.
INSTANTIATE_TEST_SUITE_P(Counts, TrendPushesTest, ::testing::Values(1, 3, 49, 50, 51, 137));

TEST_F(TrendHistoryTest, SampleIsTheFloatWidenedWithoutRounding) {
  trend_.PushTrendSample(0.1f);
  EXPECT_EQ(YAt(controls_.points, 0), static_cast<double>(0.1f));
  EXPECT_NE(YAt(controls_.points, 0), 0.1);
}

TEST_F(TrendHistoryTest, ResetDropsEverySampleIncludingTheNewest) {
  for (int i = 0; i < 60; ++i) trend_.PushTrendSample(3.5f);
  trend_.ResetTrend();
  EXPECT_TRUE(controls_.points.empty());
  trend_.PushTrendSample(-2.0f);
  ASSERT_EQ(controls_.points.size(), 1u);
  EXPECT_EQ(YAt(controls_.points, 0), -2.0);
}

}  // namespace
}  // namespace tarvix::dialog
