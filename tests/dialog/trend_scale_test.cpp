// The trend's scale and the pages' marks: the chart's axis, limit lines and title for each
// choice, as the window hands them to the chart after readings, limits and channel changes,
// and the tabs marked from the readings out of limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dialog/tarvix_dlg.h"
#include "dialog/trend_scale.h"
#include "fake_controls.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"

namespace tarvix::dialog {
namespace {

using settings::TrendScale;
using testing::FakeControls;
using testing::Main;

// ---- the style for a subject ----

TEST(TickStepTest, OneTwoOrFiveTimesAPowerOfTenAboutTenSteps) {
  struct Case {
    double min, max, step;
    int decimals;
  };
  const Case cases[] = {
      {-25.0, 25.0, 5.0, 0},       // the fixed axis's ticks
      {0.0, 0.1, 0.01, 2},         // an exact tenth still gives ten steps, not five
      {-0.066, 0.066, 0.02, 2},    //
      {0.0412, 0.0532, 0.002, 3},  //
      {-0.006, 0.006, 0.002, 3},   // the narrowest fitted span, widened by its margins
      {100.0, 400.0, 50.0, 0},     //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << " .. " << c.max);
    EXPECT_DOUBLE_EQ(TickStep(c.min, c.max), c.step);
    EXPECT_EQ(TickDecimals(TickStep(c.min, c.max)), c.decimals);
  }
  // Nothing to divide: a step that still ends.
  EXPECT_GT(TickStep(1.0, 1.0), 0.0);
}

TEST(TrendStyleTest, FixedScaleIsTheStartingChartWithAtMostATitle) {
  const std::vector<double> samples = {0.04, 0.05, 300.0};
  TrendSubject subject{TrendScale::kFixed, 7, 0.06f, 0.04f, false};
  EXPECT_EQ(TrendStyle(subject, samples), ChartStyle{});
  subject.titled = true;
  ChartStyle titled;
  titled.title = "通道 7 (mm)";
  EXPECT_EQ(TrendStyle(subject, samples), titled);
}

TEST(TrendStyleTest, FittedScaleHoldsTheSamplesAndTheLimitsWithTheirLines) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    float upper, lower;
  };
  const Case cases[] = {
      {"samples inside the limits", {0.041, 0.052, 0.047}, 0.06f, 0.04f},
      {"a sample beyond the upper limit", {0.041, 0.075}, 0.06f, 0.04f},
      {"limits only", {}, 0.5f, -0.5f},
      {"samples only", {-3.2, -3.1}, 0.0f, 0.0f},
      {"one flat sample", {1.0}, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChartStyle style =
        TrendStyle({TrendScale::kFitted, 12, c.upper, c.lower, true}, c.samples);
    std::vector<double> shown = c.samples;
    const bool limits = c.upper != 0.0f || c.lower != 0.0f;
    if (limits) {
      shown.push_back(c.upper);
      shown.push_back(c.lower);
      EXPECT_EQ(style.limitLines,
                (std::vector<double>{static_cast<double>(c.upper), static_cast<double>(c.lower)}));
    } else {
      EXPECT_TRUE(style.limitLines.empty());
    }
    const auto [low, high] = std::minmax_element(shown.begin(), shown.end());
    // Everything inside, off the frame's edges.
    EXPECT_LT(style.yMin, *low);
    EXPECT_GT(style.yMax, *high);
    // Tight: what matters fills most of the height.
    if (*high - *low > 0.0) {
      EXPECT_GE(*high - *low, (style.yMax - style.yMin) * 0.7)
          << style.yMin << " .. " << style.yMax;
    }
    // Between four and a dozen ticks, and labels that tell them apart.
    const double ticks = (style.yMax - style.yMin) / style.yTick;
    EXPECT_GE(ticks, 4.0);
    EXPECT_LE(ticks, 12.0);
    EXPECT_GE(style.yTick * std::pow(10.0, style.yDecimals), 1.0 - 1e-9);
    // A thin line, the title, and the bottom axis of the start.
    EXPECT_LT(style.lineWidth, ChartStyle{}.lineWidth);
    EXPECT_EQ(style.title, "通道 12 (mm)");
    EXPECT_EQ(style.xMin, ChartStyle{}.xMin);
    EXPECT_EQ(style.xMax, ChartStyle{}.xMax);
  }
}

TEST(TrendStyleTest, FittedScaleWithNothingToFitKeepsTheFixedRange) {
  const ChartStyle style = TrendStyle({TrendScale::kFitted, 1, 0.0f, 0.0f, false}, {});
  EXPECT_EQ(style.yMin, -25.0);
  EXPECT_EQ(style.yMax, 25.0);
  EXPECT_TRUE(style.limitLines.empty());
}

// ---- the window ----

// A poll in which channel c reads `value(c)`; every channel carried.
PollCycle Cycle(const std::function<float(int)>& value, int selected = 0) {
  PollCycle cycle;
  cycle.readings.outcome = Outcome::kGood;
  cycle.readings.channels = kChannelCount;
  for (int c = 1; c <= kChannelCount; ++c) {
    cycle.readings.values[static_cast<std::size_t>(c - 1)] = value(c);
  }
  cycle.shown = true;
  cycle.selectedChannel = selected;
  cycle.sample = cycle.readings.values[static_cast<std::size_t>(selected)];
  return cycle;
}

PollCycle Failed() {
  PollCycle cycle;
  cycle.readings.outcome = Outcome::kTimeout;
  return cycle;
}

class StationViewTest : public ::testing::Test {
 protected:
  void Start(std::optional<std::filesystem::path> settingsFile) {
    Options options;
    options.settingsFile = std::move(settingsFile);
    dialog_ = std::make_unique<CTarvixDlg>(controls_, options);
    ASSERT_TRUE(dialog_->OnInitDialog());
  }
  void Report(const PollCycle& cycle) {
    dialog_->CycleCompleted(cycle);
    controls_.RunPosted();
  }
  void ChooseScale(int entry) {
    controls_[Main(res::kTrendScaleBox)].selection = entry;
    ASSERT_TRUE(dialog_->OnControlEvent(Main(res::kTrendScaleBox), EventKind::kSelectionChange));
  }
  void SetLimits(const char* upper, const char* lower) {
    controls_[Main(res::kUpperLimitEdit)].text = upper;
    controls_[Main(res::kLowerLimitEdit)].text = lower;
    dialog_->OnSetLimits();
  }
  void SwitchTo(int channel) {
    controls_[Main(res::kChannelEdit)].text = std::to_string(channel);
    dialog_->OnSwitchDisplay();
  }

  FakeControls controls_;
  std::unique_ptr<CTarvixDlg> dialog_;
};

TEST_F(StationViewTest, DefaultsStartWithTheFixedChartAndBothScalesListed) {
  Start(std::nullopt);
  EXPECT_EQ(controls_[Main(res::kTrendScaleBox)].entries,
            (std::vector<std::string>{"趋势 ±25 mm", "趋势 自动"}));
  EXPECT_EQ(controls_[Main(res::kTrendScaleBox)].selection, 0);
  EXPECT_EQ(controls_.chart, ChartStyle{});
  EXPECT_EQ(controls_.chartStylings, 1);
  // Readings never move the fixed axis, nor restyle it.
  for (int k = 0; k < 5; ++k) Report(Cycle([k](int) { return 0.01f * static_cast<float>(k); }));
  EXPECT_EQ(controls_.chartStylings, 1);
}

TEST_F(StationViewTest, FittedScaleFollowsTheSamplesTheLimitsAndTheChannel) {
  Start(std::nullopt);
  SetLimits("0.06", "0.04");
  ChooseScale(1);
  // Limits alone: both lines, both inside.
  EXPECT_EQ(controls_.chart.limitLines,
            (std::vector<double>{static_cast<double>(0.06f), static_cast<double>(0.04f)}));
  EXPECT_LT(controls_.chart.yMin, 0.04);
  EXPECT_GT(controls_.chart.yMax, 0.06);
  EXPECT_LT(controls_.chart.yMax - controls_.chart.yMin, 0.05);

  // A reading above the upper limit widens the axis to hold it.
  Report(Cycle([](int c) { return c == 1 ? 0.09f : 0.0f; }));
  EXPECT_GT(controls_.chart.yMax, 0.09);
  ASSERT_EQ(controls_.points.size(), 1u);
  EXPECT_EQ(controls_.points[0].y, static_cast<double>(0.09f));

  // Limits set by the command refit the axis at once.
  SetLimits("0.5", "-0.5");
  EXPECT_EQ(controls_.chart.limitLines, (std::vector<double>{0.5, -0.5}));
  EXPECT_LT(controls_.chart.yMin, -0.5);

  // Another channel without limits: no lines; its readings alone fit the axis.
  SwitchTo(2);
  EXPECT_TRUE(controls_.chart.limitLines.empty());
  EXPECT_TRUE(controls_.points.empty());
  Report(Cycle([](int c) { return c == 2 ? -3.0f : 0.0f; }, 1));
  Report(Cycle([](int c) { return c == 2 ? -3.02f : 0.0f; }, 1));
  EXPECT_LT(controls_.chart.yMin, -3.02);
  EXPECT_GT(controls_.chart.yMax, -3.0);
  EXPECT_LT(controls_.chart.yMax - controls_.chart.yMin, 0.1);

  // Back to the fixed scale: exactly the chart of the start, under --defaults.
  ChooseScale(0);
  EXPECT_EQ(controls_.chart, ChartStyle{});
}

TEST_F(StationViewTest, KeptSettingsTitleTheChartWithItsChannel) {
  const std::filesystem::path dir = tarvix::testing::MakeScratchDir("tarvix-trend");
  Start(dir / "tarvix.ini");
  EXPECT_EQ(controls_.chart.title, "通道 1 (mm)");
  SwitchTo(42);
  EXPECT_EQ(controls_.chart.title, "通道 42 (mm)");
  ChooseScale(1);
  EXPECT_EQ(controls_.chart.title, "通道 42 (mm)");
  dialog_.reset();
  // The choice is kept.
  FakeControls again;
  Options options;
  options.settingsFile = dir / "tarvix.ini";
  CTarvixDlg restarted(again, options);
  restarted.OnInitDialog();
  EXPECT_EQ(again[Main(res::kTrendScaleBox)].selection, 1);
  EXPECT_EQ(again.chart.title, "通道 42 (mm)");
  EXPECT_LT(again.chart.lineWidth, ChartStyle{}.lineWidth);
  restarted.Shutdown();
  std::filesystem::remove_all(dir);
}

TEST_F(StationViewTest, TabsOfPagesWithAReadingOutOfLimitsAreMarked) {
  Start(std::nullopt);
  MonitorState& state = dialog_->State();
  const auto limits = [&state](int channel, float upper, float lower) {
    state.limits.SetChannel(channel - 1, {upper, lower});
  };
  const auto marked = [this] {
    std::vector<int> tabs;
    for (const auto& [tab, on] : controls_.tabMarks) {
      if (on) tabs.push_back(tab);
    }
    return tabs;
  };
  // Every channel reads 1.0.
  const auto ones = [](int) { return 1.0f; };
  for (int c : {11, 20, 45}) limits(c, 0.5f, -0.5f);  // out: pages 2 and 5
  limits(31, 2.0f, 0.0f);                             // within: page 4 stays plain
  Report(Cycle(ones));
  EXPECT_EQ(marked(), (std::vector<int>{1, 4}));
  EXPECT_EQ(controls_.tabMarkCalls, 2);
  // Tab texts stay the pages' numbers.
  EXPECT_EQ(controls_[Main(res::kTabControl)].entries,
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  // The same readings again draw nothing again.
  Report(Cycle(ones));
  EXPECT_EQ(controls_.tabMarkCalls, 2);
  // Channel 45 back within: only its page's tab changes.
  Report(Cycle([](int c) { return c == 45 ? 0.0f : 1.0f; }));
  EXPECT_EQ(marked(), (std::vector<int>{1}));
  EXPECT_EQ(controls_.tabMarkCalls, 3);
  // A failed poll leaves stale values, none of them live: no tab marked.
  Report(Failed());
  EXPECT_TRUE(marked().empty());
}

}  // namespace
}  // namespace tarvix::dialog
