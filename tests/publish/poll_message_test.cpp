// The broker's address as typed, and the poll's payload as subscribers read it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "publish/broker.h"
#include "publish/poll_message.h"

namespace {

using tarvix::publish::ParseBroker;

// The zone the C library's local time follows; empty for the system's own.
void SetZone(const std::string& zone) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, so both meanings of `zone` go through the one
  // call.
  _putenv_s("TZ", zone.c_str());
  _tzset();
#else
  // To the C library a TZ that is set but empty can mean UTC, so the system's own zone comes back
  // only when the variable is removed.
  if (zone.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", zone.c_str(), 1);
  }
  // localtime_r need not look at TZ again by itself, so the new zone is certain to count only
  // after this call.
  tzset();
#endif
}

// `host` and `port` are compared only when `ok` is true; the refused rows fill them with "" and 0.
struct BrokerCase {
  const char* text;
  bool ok;
  const char* host;
  int port;
};

// The quotes keep an empty text, or one with a blank in it, visible in a failure's output.
void PrintTo(const BrokerCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseBrokerTest : public ::testing::TestWithParam<BrokerCase> {};

TEST_P(ParseBrokerTest, TakesHostAndPortOrSaysWhy) {
  std::string error;
  const auto parsed = ParseBroker(GetParam().text, error);
  // An assertion that ends the test, because `parsed` is dereferenced below whenever the row says
  // ok.
  ASSERT_EQ(parsed.has_value(), GetParam().ok) << error;
  if (!parsed) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(parsed->host, GetParam().host);
  EXPECT_EQ(parsed->port, GetParam().port);
}

// A text without a port gets 1883. The ports 1 and 65535 are the last ones taken at either end, 0
// and 65536 the first ones refused. Brackets are stripped from the host, must be closed, must be
// followed by a colon if anything follows, and may not hold a plain name.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBrokerTest,
    ::testing::Values(BrokerCase{"broker", true, "broker", 1883},
                      BrokerCase{"broker.plant.local:8883", true, "broker.plant.local", 8883},
                      BrokerCase{"127.0.0.1:1", true, "127.0.0.1", 1},
                      BrokerCase{"[::1]", true, "::1", 1883},
                      BrokerCase{"[fe80::1]:65535", true, "fe80::1", 65535},
                      BrokerCase{"", false, "", 0}, BrokerCase{":1883", false, "", 0},
                      BrokerCase{"host:", false, "", 0}, BrokerCase{"host:0", false, "", 0},
                      BrokerCase{"host:65536", false, "", 0}, BrokerCase{"host:18x3", false, "", 0},
                      BrokerCase{"host:-1", false, "", 0}, BrokerCase{"two words", false, "", 0},
                      BrokerCase{"-h", false, "", 0}, BrokerCase{"[::1", false, "", 0},
                      BrokerCase{"[::1]1883", false, "", 0},
                      BrokerCase{"[host]:1883", false, "", 0}, BrokerCase{"::1", false, "", 0}));

TEST(ParseBrokerTest, AnIpv6AddressWithoutBracketsIsToldHowToWriteIt) {
  std::string error;
  EXPECT_FALSE(ParseBroker("fe80::1", error));
  EXPECT_EQ(error, "an IPv6 address goes in brackets: \"[fe80::1]\" or \"[fe80::1]:1883\"");
}

// rfind with position 0 looks at the start alone, so it is a test for the beginning; the last four
// characters must be "-128", from the 128 passed in. An empty result from PrefixProblem means that
// the prefix can be used.
TEST(TopicPrefixTest, DefaultNamesTheHostAndTheAddressAndRefusesWildcards) {
  const std::string prefix = tarvix::publish::DefaultTopicPrefix(128);
  EXPECT_EQ(prefix.rfind("tarvix/", 0), 0u) << prefix;
  EXPECT_EQ(prefix.substr(prefix.size() - 4), "-128") << prefix;
  EXPECT_EQ(tarvix::publish::PrefixProblem(prefix), "");
  // Characters of three and four bytes in UTF-8 pass, next to plain ASCII and the topic's slashes.
  EXPECT_EQ(tarvix::publish::PrefixProblem("车间/线1/€/\xF0\x9F\x99\x82"), "");
  // A no-break space and the replacement character are ordinary characters to the client.
  EXPECT_EQ(tarvix::publish::PrefixProblem("plant\xC2\xA0line\xEF\xBF\xBD"), "");
  // The size is counted in bytes, and 60001 is the first one refused. The NUL case gives its
  // length, 7, because a string made from the bare literal would end before the NUL and pass as
  // "plant".
  const std::pair<std::string, std::string> bad[] = {
      {"", "may not be empty"},
      {std::string(60001, 'a'), "may not be longer than 60000 bytes"},
      {"plant/+/x", "may not hold + or #"},
      {"plant/#", "may not hold + or #"},
      {std::string("plant\0x", 7), "may not hold a NUL"},
      {"plant\xFF/line1", "is not valid UTF-8"},
      {"plant\xC3", "is not valid UTF-8"},              // cut short
      {"plant\xC0\xAF", "is not valid UTF-8"},          // overlong
      {"plant\xED\xA0\x80", "is not valid UTF-8"},      // a surrogate
      {"plant\xF4\x90\x80\x80", "is not valid UTF-8"},  // above U+10FFFF
      // Valid UTF-8 that the MQTT client refuses in a topic, so that it never connects.
      {"plant\tline1", "may not hold a control character or a noncharacter"},
      {"plant\x1B", "may not hold a control character or a noncharacter"},
      {"plant\x7F", "may not hold a control character or a noncharacter"},
      {"plant\xC2\x85", "may not hold a control character or a noncharacter"},          // U+0085
      {"plant\xEF\xB7\x90", "may not hold a control character or a noncharacter"},      // U+FDD0
      {"plant\xEF\xBF\xBE", "may not hold a control character or a noncharacter"},      // U+FFFE
      {"plant\xF0\x9F\xBF\xBF", "may not hold a control character or a noncharacter"},  // U+1FFFF
  };
  for (const auto& [prefix, problem] : bad) {
    // Only the first 20 bytes are printed, or the 60001-byte case would flood the log.
    EXPECT_EQ(tarvix::publish::PrefixProblem(prefix), problem) << prefix.substr(0, 20);
  }
}

// A fixed instant in a fixed zone, so the text is known to the millisecond.
class PollMessageTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before SetZone runs, since changing the environment may
  // invalidate the pointer getenv returned.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    oldTz_ = old ? std::optional<std::string>(old) : std::nullopt;
    SetZone("CST-8");  // China Standard Time, 8 hours east of UTC, no summer time
  }
  // When TZ was not set before the test, the empty string makes SetZone remove it again.
  void TearDown() override { SetZone(oldTz_.value_or("")); }
  // 2026-12-25T00:00:00.125Z
  static std::chrono::system_clock::time_point Christmas() {
    return std::chrono::system_clock::time_point{} + std::chrono::seconds(1798156800) +
           std::chrono::milliseconds(125);
  }

  std::optional<std::string> oldTz_;
  // Index 0 belongs to channel 1. Entries left as they are here set no limit that the tests'
  // values break.
  tarvix::LimitTable limits_{};
};

// TZ counts hours west of UTC as positive, the reverse of the offset in the text: "EST+5" gives
// -05:00. Midnight UTC is then 19:00 on the day before, and 125 ms plus 7 ms gives .132. The India
// case has an offset that is not a whole hour, so its minutes are checked too.
TEST_F(PollMessageTest, TimeIsLocalWithItsOffsetAndMilliseconds) {
  EXPECT_EQ(tarvix::publish::LocalTimeWithOffset(Christmas()), "2026-12-25T08:00:00.125+08:00");
  SetZone("EST+5");
  EXPECT_EQ(tarvix::publish::LocalTimeWithOffset(Christmas() + std::chrono::milliseconds(7)),
            "2026-12-24T19:00:00.132-05:00");
  SetZone("IST-5:30");
  EXPECT_EQ(tarvix::publish::LocalTimeWithOffset(Christmas()), "2026-12-25T05:30:00.125+05:30");
}

TEST_F(PollMessageTest, CarriesOnlyTheChannelsReadWithTheRecordsFormAndVerdict) {
  tarvix::Readings readings;
  readings.outcome = tarvix::Outcome::kGood;
  readings.channels = 3;
  readings.values[0] = -8.037001f;
  readings.values[1] = 0.5f;
  readings.values[2] = 2.0f;
  readings.values[3] = 7.0f;  // left by an older poll: not a reading of this one
  // The pair is the upper limit, then the lower. Channel 2 reads 0.5, inside 1 to -1, and is ok;
  // channel 3 reads 2.0, above 1, and is ng. Channel 1 keeps its default entry and is ok even at
  // -8.037001.
  limits_[1] = {1.0f, -1.0f};
  limits_[2] = {1.0f, -1.0f};
  EXPECT_EQ(tarvix::publish::PollMessage(Christmas(), 42, readings, limits_),
            "{\"time\":\"2026-12-25T08:00:00.125+08:00\",\"seq\":42,\"outcome\":\"good\","
            "\"channels\":{\"1\":{\"value\":-8.037001,\"verdict\":\"ok\"},"
            "\"2\":{\"value\":0.500000,\"verdict\":\"ok\"},"
            "\"3\":{\"value\":2.000000,\"verdict\":\"ng\"}}}");
}

TEST_F(PollMessageTest, AFailedPollCarriesItsOutcomeAndNoChannel) {
  tarvix::Readings readings;
  readings.outcome = tarvix::Outcome::kTimeout;
  // The outcome must decide, not the count: a message built from `channels` alone would list 60
  // values that this poll never read.
  readings.channels = 60;  // the values an earlier poll left
  EXPECT_EQ(tarvix::publish::PollMessage(Christmas(), 7, readings, limits_),
            "{\"time\":\"2026-12-25T08:00:00.125+08:00\",\"seq\":7,\"outcome\":\"timeout\","
            "\"channels\":{}}");
}

}  // namespace
