// What the window shows of the readings beside their limits: the channels out of limits (by the
// very verdict the record file writes), their status-line text, and the trend's fitted axis.
#include "monitor/readings_view.h"

#include <gtest/gtest.h>

#include <ctime>
#include <numeric>
#include <sstream>

#include "monitor/recorder.h"

namespace tarvix {
namespace {

class OutOfLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    readings_.channels = kChannelCount;
    readings_.outcome = Outcome::kGood;
  }
  void Reading(int channel, float value) {
    readings_.values[static_cast<std::size_t>(channel - 1)] = value;
  }
  Readings readings_;
  void SetLimits(int channel, float upper, float lower) {
    limits_[static_cast<std::size_t>(channel - 1)] = {upper, lower};
  }
  LimitTable limits_{};
};

TEST_F(OutOfLimits, ListsTheLiveReadingsOutsideTheirLimits) {
  SetLimits(3, 1.0f, -1.0f);
  Reading(3, 2.0f);  // above
  SetLimits(5, 1.0f, -1.0f);
  Reading(5, 0.5f);    // inside
  Reading(7, 999.0f);  // no limits: never out
  SetLimits(9, 1.0f, -1.0f);
  Reading(9, 1.0f);  // on a limit is out, as the record file judges it
  SetLimits(12, 0.5f, 0.0f);
  Reading(12, 0.0f);  // a single limit at 0 is a limit
  SetLimits(58, 1.0f, -1.0f);
  Reading(58, -3.0f);
  EXPECT_EQ(ChannelsOutOfLimits(readings_, limits_), (std::vector<int>{3, 9, 12, 58}));

  // A reply of 56 channels carries no reading of channel 58; a failed poll carries none.
  readings_.channels = 56;
  EXPECT_EQ(ChannelsOutOfLimits(readings_, limits_), (std::vector<int>{3, 9, 12}));
  readings_.channels = 0;
  readings_.outcome = Outcome::kTimeout;
  EXPECT_TRUE(ChannelsOutOfLimits(readings_, limits_).empty());
}

// The list and the record file's ng agree channel for channel, on values around the limits.
TEST_F(OutOfLimits, AgreeWithTheRecordFilesVerdicts) {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    const float step = 0.25f * static_cast<float>(channel % 7) - 0.75f;
    if (channel % 5 != 0) SetLimits(channel, 0.5f, -0.5f + 0.1f * (channel % 3));
    Reading(channel, step);
  }
  readings_.channels = 50;
  const std::tm now{};
  std::istringstream row(FormatRecordRow(now, readings_, limits_));
  std::string field;
  std::getline(row, field, ',');  // the time
  std::vector<int> ng;
  for (int channel = 1; channel <= 50; ++channel) {
    std::getline(row, field, ',');
    std::getline(row, field, ',');
    if (field.starts_with("ng")) ng.push_back(channel);
  }
  ASSERT_FALSE(ng.empty());
  EXPECT_EQ(ChannelsOutOfLimits(readings_, limits_), ng);
}

TEST(OutOfLimitsText, CountsAndListsTheFirstTen) {
  std::vector<int> all(kChannelCount);
  std::iota(all.begin(), all.end(), 1);
  struct Case {
    std::vector<int> channels;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{7}, "超差 1：通道 7"},
      {{3, 12, 60}, "超差 3：通道 3, 12, 60"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "超差 10：通道 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 60}, "超差 11：通道 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …"},
      {all, "超差 60：通道 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutOfLimitsText(c.channels), c.text);
  // The full-width colon and the ellipsis, byte for byte.
  EXPECT_EQ(OutOfLimitsText(all),
            "\xE8\xB6\x85\xE5\xB7\xAE 60\xEF\xBC\x9A\xE9\x80\x9A\xE9\x81\x93 1, 2, 3, 4, 5, 6, 7, "
            "8, 9, 10, \xE2\x80\xA6");
  // Another language's words take the same numbers.
  const std::vector<int> two = {4, 5};
  EXPECT_EQ(OutOfLimitsText(two, "Out of limits %1: channels %2"),
            "Out of limits 2: channels 4, 5");
}

TEST(TrendAxis, FitsTheSamplesAndTheLimitsWithAMargin) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    float upper, lower;
    AxisRange axis;
  };
  const Case cases[] = {
      {"NothingToFit", {}, 0.0f, 0.0f, kFixedTrendAxis},
      {"SamplesOnly", {1.0, 1.1, 1.05}, 0.0f, 0.0f, {0.99, 1.11}},
      {"ASteadyReadingIsWidened", {1.234, 1.234}, 0.0f, 0.0f, {1.228, 1.240}},
      {"LimitsAroundTheSamples", {0.02, 0.03}, 0.05f, -0.05f, {-0.06, 0.06}},
      {"ASampleBeyondALimit", {0.2}, 0.05f, -0.05f, {-0.075, 0.225}},
      {"LimitsWithoutSamples", {}, 0.05f, -0.05f, {-0.06, 0.06}},
      {"ALimitAtZeroIsALimit", {0.2}, 0.5f, 0.0f, {-0.05, 0.55}},
      {"WideSamples", {-24.0, 24.0}, 0.0f, 0.0f, {-28.8, 28.8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AxisRange axis = FittedTrendAxis(c.samples, c.upper, c.lower);
    // The limits are floats: 0.05f is 0.05 within 1e-9.
    EXPECT_NEAR(axis.min, c.axis.min, 1e-7);
    EXPECT_NEAR(axis.max, c.axis.max, 1e-7);
  }
}

}  // namespace
}  // namespace tarvix
