// A part from a poll's readings: its result, its channels, and the refusals when the
// readings are not live.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "gauge/part.h"

namespace {

using tarvix::Outcome;
using tarvix::Readings;
using tarvix::gauge::CapturePart;
using tarvix::gauge::LimitTable;
using tarvix::gauge::Refusal;
using tarvix::gauge::Verdict;

// Index i holds 0.1 * (i + 1), so index 4 is 0.5 and index 59 is 6.0. All 60 values are filled
// even when fewer channels are claimed, so tests of a short reply depend on the channel count and
// not on blank values.
Readings GoodPoll(int channels = 60) {
  Readings readings;
  for (int i = 0; i < 60; ++i) readings.values[static_cast<std::size_t>(i)] = 0.1f * (i + 1);
  readings.channels = channels;
  readings.outcome = Outcome::kGood;
  readings.polls = 7;
  return readings;
}

// One channel outside its limits makes the whole part not ok, while channels without limits have
// no say. The second capture changes only the limits that failed.
TEST(Part, OkWhenEveryChannelWithLimitsIsWithinThem) {
  LimitTable limits{};
  // The upper limit comes first, then the lower.
  limits[0] = {0.2f, 0.0f};  // 0.1: within
  limits[4] = {1.0f, 0.6f};  // 0.5: below
  auto capture = CapturePart(GoodPoll(), limits, 41, "2026-12-25T09:30:00.250+08:00");
  // This must be an ASSERT, because the next line dereferences the part.
  ASSERT_TRUE(capture.part) << capture.refusal;
  const auto& part = *capture.part;
  EXPECT_EQ(part.number, 41u);
  EXPECT_EQ(part.time, "2026-12-25T09:30:00.250+08:00");
  EXPECT_FALSE(part.ok);
  EXPECT_EQ(part.channels[0].verdict, Verdict::kOk);
  EXPECT_EQ(part.channels[4].verdict, Verdict::kNg);
  EXPECT_EQ(part.channels[1].verdict, Verdict::kNone);  // no limits
  EXPECT_EQ(part.channels[59].value, 6.0f);

  // With the lower limit at 0.4, the same 0.5 is now within.
  limits[4] = {1.0f, 0.4f};
  capture = CapturePart(GoodPoll(), limits, 42, "t");
  ASSERT_TRUE(capture.part);
  EXPECT_TRUE(capture.part->ok);
}

// A short reply leaves the channels past it out; that is only a refusal when one of them has
// limits, for then the result could not be judged.
TEST(Part, ChannelsTheReplyDidNotCarryAreEmpty) {
  LimitTable limits{};
  // Index 9 is channel 10, the last one that a reply of ten channels carries.
  limits[9] = {5.0f, -5.0f};
  auto capture = CapturePart(GoodPoll(10), limits, 1, "t");
  ASSERT_TRUE(capture.part) << capture.refusal;
  EXPECT_TRUE(capture.part->ok);
  EXPECT_TRUE(capture.part->channels[9].value);
  EXPECT_FALSE(capture.part->channels[10].value);
  EXPECT_EQ(capture.part->channels[10].verdict, Verdict::kNone);

  // Index 10 is channel 11, the first one not carried. Its slot in the readings holds 1.1, which
  // would be within these limits, so the refusal comes from the channel count alone.
  limits[10] = {5.0f, -5.0f};
  capture = CapturePart(GoodPoll(10), limits, 1, "t");
  EXPECT_FALSE(capture.part);
  EXPECT_EQ(capture.refusal, "the latest poll did not carry channel 11, which has limits");
  EXPECT_EQ(capture.why, Refusal::kChannelMissing);
  EXPECT_EQ(capture.channel, 11);
}

TEST(Part, RefusedWhenTheLatestPollFailed) {
  Readings failed = GoodPoll();
  failed.outcome = Outcome::kTimeout;
  auto capture = CapturePart(failed, {}, 1, "t");
  EXPECT_FALSE(capture.part);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the wording of the outcome open.
  EXPECT_EQ(capture.refusal.rfind("the latest poll failed: ", 0), 0u) << capture.refusal;
  EXPECT_EQ(capture.why, Refusal::kPollFailed);
  EXPECT_EQ(capture.outcome, Outcome::kTimeout);

  // Readings as first constructed stand for a station that has not polled, and get a refusal of
  // their own.
  capture = CapturePart(Readings{}, {}, 1, "t");
  EXPECT_FALSE(capture.part);
  EXPECT_EQ(capture.refusal, "no poll has completed yet");
  EXPECT_EQ(capture.why, Refusal::kNoPoll);
}

TEST(Part, TimeIsLocalWithItsOffsetAndMilliseconds) {
  std::tm local{};
  // The tm structure counts years from 1900 and months from 0, so month 0 must print as 01.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 3;
  local.tm_sec = 9;
  EXPECT_EQ(tarvix::gauge::FormatPartTime(local, 7, 480), "2026-01-05T07:03:09.007+08:00");
  // The offset is in minutes: -330 is 5 * 60 + 30 behind, and the sign must appear once, before
  // the hours.
  EXPECT_EQ(tarvix::gauge::FormatPartTime(local, 999, -330), "2026-01-05T07:03:09.999-05:30");
  EXPECT_EQ(tarvix::gauge::FormatPartTime(local, 0, 0), "2026-01-05T07:03:09.000+00:00");
  // Now, in that form: 'd' a digit, 's' the offset's sign, anything else itself.
  const std::string now = tarvix::gauge::PartTimeNow();
  const std::string form = "dddd-dd-ddTdd:dd:dd.dddsdd:dd";
  // The loop below indexes the text by the form's length, so a different size has to stop the test
  // here.
  ASSERT_EQ(now.size(), form.size()) << now;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = now[i];
    const bool fits = form[i] == 'd'   ? c >= '0' && c <= '9'
                      : form[i] == 's' ? c == '+' || c == '-'
                                       : c == form[i];
    EXPECT_TRUE(fits) << now << " at " << i;
  }
}

}  // namespace
