// The stable trigger against scripted readings, polled every 50 ms: what a fixture shows as
// parts go in and out, a probe drifts, or the hub stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gauge/stable_trigger.h"

namespace {

using tarvix::gauge::StableTrigger;
using namespace std::chrono_literals;

// A reading at t seconds, or nullopt while the polls bring none.
using Script = std::function<std::optional<double>(double)>;

// Small, repeatable noise within +-amplitude.
double Noise(double t, double amplitude) {
  return amplitude * std::sin(t * 7919.0) * std::cos(t * 104729.0);
}

// Rest at 0, then `count` parts: each goes in `height` mm over 0.1 s, holds `inSeconds`,
// comes out over 0.1 s, and the fixture rests 1 s before the next.
Script Parts(int count, double height, double inSeconds, double noise = 0) {
  return [=](double t) -> std::optional<double> {
    const double cycle = 1.0 + 0.1 + inSeconds + 0.1;
    const int part = static_cast<int>(t / cycle);
    const double at = t - part * cycle;
    double value = 0;
    if (part < count && at >= 1.0) {
      if (at < 1.1) {
        value = height * (at - 1.0) / 0.1;
      } else if (at < 1.1 + inSeconds) {
        value = height;
      } else {
        value = height * std::max(0.0, 1.0 - (at - 1.1 - inSeconds) / 0.1);
      }
    }
    return value + Noise(t, noise);
  };
}

struct Case {
  const char* name;
  Script script;
  double seconds;
  int captures;
};

class StableTriggerTest : public ::testing::TestWithParam<Case> {};

TEST_P(StableTriggerTest, CapturesOncePerPartAndNeverOtherwise) {
  const Case& c = GetParam();
  StableTrigger trigger({0.002, 300ms});
  const auto start = StableTrigger::Clock::time_point{} + 1h;
  int captures = 0;
  for (int poll = 0; poll * 0.05 <= c.seconds; ++poll) {
    const double t = poll * 0.05;
    const auto reading = c.script(t);
    if (trigger.Feed(start + std::chrono::milliseconds(poll * 50), reading)) {
      ++captures;
      // Only ever with a part in, held still: never on the way in or out.
      ASSERT_TRUE(reading.has_value());
      EXPECT_GT(std::fabs(*reading - *trigger.Rest()), 0.002) << "at " << t << " s";
    }
  }
  EXPECT_EQ(captures, c.captures);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, StableTriggerTest,
    ::testing::Values(
        Case{"TwentyPartsTwentyCaptures", Parts(20, 1.5, 0.8), 45, 20},
        Case{"NoisyPartsOneCaptureEach", Parts(20, 0.5, 0.8, 0.0008), 45, 20},
        Case{"PartsBelowTheRest", Parts(10, -0.3, 0.6), 20, 10},
        Case{"APartLeftInForALongTimeIsOnePart", Parts(1, 2.0, 30), 35, 1},
        // Still for less than the hold: a knock, not a part.
        Case{"AKnockShorterThanTheHold", Parts(5, 1.0, 0.15), 10, 0},
        Case{"NothingWhileTheFixtureRests", [](double t) { return Noise(t, 0.0009); }, 30, 0},
        // Fast enough that no 300 ms of it lies within the band.
        Case{"ADriftNeverGivesACapture", [](double t) { return 0.02 * t; }, 60, 0},
        // Slower than the band per hold: still in every window, and the rest creeps along.
        Case{"ACreepCarriesTheRestAlong", [](double t) { return 0.0015 * t; }, 120, 0},
        Case{"ACreepingRestStillSeesTheParts",
             [](double t) { return *Parts(10, 0.8, 0.8)(t) + 0.0015 * t; }, 25, 10},
        // The part goes in and out while no poll is good: none is taken.
        Case{"NothingWhileReadingsAreNotLive",
             [](double t) -> std::optional<double> {
               if (t > 1.2 && t < 5.0) return std::nullopt;
               return *Parts(1, 1.0, 1.0)(t);
             },
             10, 0},
        // A failed poll in every three: never 300 ms of live readings, so the trigger waits.
        Case{"WaitsWhilePollsKeepFailing",
             [](double t) -> std::optional<double> {
               if (std::lround(t / 0.05) % 3 == 0) return std::nullopt;
               return *Parts(5, 1.0, 0.8)(t);
             },
             15, 0},
        // Readings come back with the part still in: it is a part once it has held.
        Case{"APartInWhenReadingsComeBack",
             [](double t) -> std::optional<double> {
               if (t > 1.2 && t < 1.6) return std::nullopt;
               return *Parts(1, 1.0, 1.5)(t);
             },
             5, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Before a rest has been seen there is nothing to measure against: a part already in at arming
// becomes the rest, and the parts after it read as parts (of the other sign).
TEST(StableTrigger, TakesTheRestWhenArmedAndAgainAfterArm) {
  StableTrigger trigger({0.002, 300ms});
  auto at = StableTrigger::Clock::time_point{} + 1h;
  const auto feed = [&](double value, int polls) {
    int captures = 0;
    for (int i = 0; i < polls; ++i, at += 50ms) captures += trigger.Feed(at, value) ? 1 : 0;
    return captures;
  };
  EXPECT_EQ(trigger.CurrentState(), StableTrigger::State::kTakingRest);
  EXPECT_EQ(feed(1.0, 10), 0);
  EXPECT_EQ(trigger.Rest(), 1.0);
  EXPECT_EQ(feed(0.0, 10), 1);
  EXPECT_EQ(trigger.CurrentState(), StableTrigger::State::kWaitingForRest);
  trigger.Arm();
  EXPECT_FALSE(trigger.Rest().has_value());
  EXPECT_EQ(feed(0.0, 10), 0);
  EXPECT_EQ(trigger.Rest(), 0.0);
  EXPECT_EQ(feed(1.0, 10), 1);
  EXPECT_EQ(feed(1.0, 40), 0);
  EXPECT_EQ(feed(0.0, 2), 0);
  EXPECT_EQ(trigger.CurrentState(), StableTrigger::State::kWaitingForPart);
}

// The hold is a time, not a count of polls: slow polls need as long as fast ones.
TEST(StableTrigger, TheHoldIsATime) {
  for (const auto period : {20ms, 50ms, 140ms}) {
    StableTrigger trigger({0.002, 300ms});
    auto at = StableTrigger::Clock::time_point{} + 1h;
    for (int i = 0; i * period < 1s; ++i, at += period) trigger.Feed(at, 0.0);
    const auto in = at;
    while (!trigger.Feed(at, 1.0)) at += period;
    EXPECT_GE(at - in, 300ms) << period.count();
    EXPECT_LT(at - in, 300ms + period) << period.count();
  }
}

}  // namespace
