// The pause between attempts at a lost port, as the window and the tool share it.
#include "monitor/reopen_pause.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

using namespace std::chrono_literals;

// After each failure, at `now`: the next attempt is due once the pause is over, not before.
TEST(ReopenPauseTest, GrowsFromASecondToItsLongestAndBeginsAfreshAfterAReset) {
  ReopenPause pause;
  ReopenPause::Clock::time_point now{100s};
  EXPECT_TRUE(pause.Due(now));  // a loss is tried at once
  for (const auto expected : {1s, 2s, 4s, 4s, 4s}) {
    pause.Failed(now);
    EXPECT_FALSE(pause.Due(now + expected - 1ms)) << expected.count();
    EXPECT_TRUE(pause.Due(now + expected)) << expected.count();
    now += expected;
  }
  pause.Reset();
  EXPECT_TRUE(pause.Due(now));
  pause.Failed(now);
  EXPECT_FALSE(pause.Due(now + 999ms));
  EXPECT_TRUE(pause.Due(now + 1s));
}

}  // namespace
}  // namespace tarvix
