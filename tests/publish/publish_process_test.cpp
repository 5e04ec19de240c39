// tarvix-cli publishing to a broker of the test's own (mosquitto on a free loopback port, with a
// configuration file written here), the simulated hub on a pty behind it, and a subscriber in
// the test process.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gauge/part.h"
#include "mqtt_broker.h"
#include "publish/part_message.h"
#include "publish/publisher.h"
#include "scratch_dir.h"
#include "sim/hub_simulator.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using tarvix::testing::NumberAfter;
using tarvix::testing::ReadAll;
using tarvix::testing::WaitUntil;
using Message = tarvix::testing::MqttMessage;

// A subscriber that could not connect would leave each later wait to run out with no hint why, so
// the failure is recorded here, where it arises.
class Subscriber : public tarvix::testing::MqttSubscriber {
 public:
  template <typename... Args>
  explicit Subscriber(Args&&... args) : MqttSubscriber(std::forward<Args>(args)...) {
    // The ASSERT macros return from the function they stand in and so cannot be used in a
    // constructor; EXPECT records the failure and goes on.
    EXPECT_TRUE(Connected());
  }
};

// A child process that did not end in time fails the test.
class Process : public tarvix::testing::ChildProcess {
 public:
  using ChildProcess::ChildProcess;
  // Hides the base's Wait, so that a hang is reported as such and not merely as an odd exit
  // status.
  int Wait(std::chrono::seconds deadline = 60s) {
    const int status = ChildProcess::Wait(deadline);
    if (status != kDidNotEnd) return status;
    ADD_FAILURE() << "the process did not end in time";
    // No test here expects -1, so a comparison with the exit status fails as well.
    return -1;
  }
};

// The test's broker, asserted ready.
class Broker : public tarvix::testing::MqttBroker {
 public:
  Broker(fs::path dir, const std::string& config)
      : MqttBroker(std::move(dir), config, MOSQUITTO_BROKER) {
    // The assertion sits in Start because a constructor cannot hold one. A failure there leaves
    // Start only: it is recorded, and the constructor still completes.
    Start();
  }
  // Hides the base's Start and is also what the outage tests call to bring a stopped broker back,
  // with the broker's log as the message if it does not come up.
  void Start() { ASSERT_TRUE(MqttBroker::Start()) << Log(); }
};

// Milliseconds of the local day from the message's "time".
long long MillisOfDay(const std::string& payload) {
  // 8 is the length of `"time":"` and 11 that of a date with its T, such as 2026-12-25T, so `t`
  // stands on the hour.
  const auto t = payload.find("\"time\":\"") + 8 + 11;  // past the date and the T
  const int h = std::stoi(payload.substr(t, 2)), m = std::stoi(payload.substr(t + 3, 2));
  const int s = std::stoi(payload.substr(t + 6, 2)), ms = std::stoi(payload.substr(t + 9, 3));
  // For 08:00:00.125 this is ((8 * 60 + 0) * 60 + 0) * 1000 + 125 = 28800125. The date is left
  // out, so the count begins again at local midnight and a difference taken across it is negative.
  return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tarvix::testing::MakeScratchDir("tarvix-publish");
    std::string error;
    ASSERT_TRUE(hub_.Start(&error)) << error;
    // Every channel gets a count of its own, from -2900 for channel 1 through 0 for channel 30 to
    // 3000 for channel 60, so a swapped or shifted channel shows in the values.
    for (int c = 1; c <= 60; ++c) hub_.SetChannelCounts(c, c * 100 - 3000);
  }
  void TearDown() override {
    // The hub stops before its test's directory goes.
    hub_.Stop();
    fs::remove_all(dir_);
  }
  // The program's path goes in front and the port flags at the end, so that the subcommand in
  // `args` stays the first argument. The hub must be running, as its pty path is asked for here.
  std::vector<std::string> Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), TARVIX_CLI_PATH);
    args.insert(args.end(), {"--port", hub_.SlavePath(), "--settle-ms", "0"});
    return args;
  }
  // The output files have fixed names, so a test runs one such tool at a time. Out and Err read
  // them afresh at each call and can be used while the tool is still running.
  std::unique_ptr<Process> Tool(std::vector<std::string> args,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
    return std::make_unique<Process>(Cli(std::move(args)), dir_ / "tool.out", dir_ / "tool.err",
                                     std::move(env));
  }
  std::string Out() const { return ReadAll(dir_ / "tool.out"); }
  std::string Err() const { return ReadAll(dir_ / "tool.err"); }

  // `tarvix-cli poll`'s lines as the values a poll message must carry: {"c":{"value":v,...
  std::vector<std::string> PolledValues() {
    // The poll has ended before this method returns, so the serial port is free for the tool that
    // the test starts next.
    Process poll(Cli({"poll"}), dir_ / "poll.out", dir_ / "poll.err");
    EXPECT_EQ(poll.Wait(), 0);
    std::vector<std::string> values;
    std::istringstream lines(ReadAll(dir_ / "poll.out"));
    // The value stays text and is never turned into a number, so the comparison is digit for
    // digit. A line "1 0.5" becomes `"1":{"value":0.5,"verdict":"ok"}`; the verdict is always ok
    // because the command line sets no limits.
    for (std::string channel, value; lines >> channel >> value;) {
      values.push_back("\"" + channel + "\":{\"value\":" + value + ",\"verdict\":\"ok\"}");
    }
    return values;
  }

  fs::path dir_;
  tarvix::sim::HubSimulator hub_{tarvix::sim::HubOptions{}};
};

std::string HostName() {
  // gethostname need not end a name it cuts short. The zeroed array and the one byte held back
  // make sure of a terminating NUL.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The hub's counts stay the same throughout, so the values of one poll taken beforehand are what
// each of the 30 messages must carry.
TEST_F(PublishTest, EveryPollWithItsStatusAndOfflineOnACleanStop) {
  Broker broker(dir_, "allow_anonymous true\n");
  const std::string prefix = "tarvix/" + HostName() + "-128";  // the default
  // Subscribed before the tool starts: a later subscriber would miss "online" once "offline" has
  // replaced it, and could miss the first polls.
  Subscriber subscriber(broker.Port(), prefix);
  const std::vector<std::string> polled = PolledValues();
  ASSERT_EQ(polled.size(), 60u);

  auto tool = Tool({"publish", "--mqtt", broker.Address(), "--rows", "30"});
  ASSERT_EQ(tool->Wait(), 0) << Err();
  EXPECT_NE(Out().find("polls=30 good=30 "), std::string::npos) << Out();
  EXPECT_NE(Out().find(" sent=30 dropped=0"), std::string::npos) << Out();
  // The tool's exit does not mean that its messages have reached the subscriber, hence the wait.
  // The polls below are read without a wait of their own, so they rely on this one.
  ASSERT_TRUE(WaitUntil([&] {
    const auto status = subscriber.On(prefix + "/status");
    return !status.empty() && status.back() == "offline";
  })) << Err();
  // Exactly one of each: a lost connection or a second connect would add to the list.
  EXPECT_EQ(subscriber.On(prefix + "/status"), (std::vector<std::string>{"online", "offline"}));

  const std::vector<std::string> polls = subscriber.On(prefix + "/poll");
  ASSERT_EQ(polls.size(), 30u);
  for (std::size_t i = 0; i < polls.size(); ++i) {
    const std::string& p = polls[i];
    // Sequence numbers start at 1 and have no gap, so the message at index 0 carries 1 and the
    // last one 30.
    EXPECT_EQ(NumberAfter(p, "seq"), static_cast<long long>(i + 1)) << p;
    EXPECT_NE(p.find("\"outcome\":\"good\""), std::string::npos) << p;
    std::string expected = "\"channels\":{";
    for (std::size_t c = 0; c < polled.size(); ++c) expected += (c ? "," : "") + polled[c];
    // The two closing braces end the channel list and the message, so a channel after the sixtieth
    // would fail the match.
    EXPECT_NE(p.find(expected + "}}"), std::string::npos) << p;
  }

  // The last word stays with the broker for whoever subscribes later.
  Subscriber late(broker.Port(), prefix);
  ASSERT_TRUE(WaitUntil([&] { return !late.Messages().empty(); }));
  const Message kept = late.Messages().front();
  EXPECT_EQ(kept.payload, "offline");
  // A broker sets this flag on a message it had stored before the subscription was made, which
  // tells the kept "offline" from one sent live.
  EXPECT_TRUE(kept.retained);
}

// A part goes to PREFIX/part at QoS 1; one taken while the broker is away is kept, not dropped
// for the polls that overflow their queue meanwhile, and goes out once the broker is back.
TEST_F(PublishTest, PartsGoOutAtQosOneAndOutlastTheBrokerBeingAway) {
  Broker broker(dir_, "allow_anonymous true\n");
  Subscriber subscriber(broker.Port(), "t/parts");
  tarvix::publish::PublisherOptions options;
  options.broker = {"127.0.0.1", broker.Port()};
  options.prefix = "t/parts";
  // Small enough that the 20 polls queued below must overflow it.
  options.queueCapacity = 4;
  tarvix::publish::Publisher publisher(options);

  tarvix::gauge::Part part;
  part.number = 7;
  part.time = "2026-12-25T08:00:00.125+08:00";
  part.ok = false;
  part.channels[0] = {-8.037001f, tarvix::gauge::Verdict::kNg};
  part.channels[1] = {0.5f, tarvix::gauge::Verdict::kNone};  // no limits: ok, as in a poll
  part.channels[2] = {0.25f, tarvix::gauge::Verdict::kOk};
  publisher.EnqueuePart(tarvix::publish::PartMessage(part));
  ASSERT_TRUE(WaitUntil([&] { return subscriber.On("t/parts/part").size() == 1; }));
  // On gives payloads only, while the QoS and the retained flag need the whole message. It is
  // picked by topic, as the publisher's status arrives under the same prefix.
  const Message got = [&] {
    for (const Message& m : subscriber.Messages()) {
      if (m.topic == "t/parts/part") return m;
    }
    return Message{};
  }();
  EXPECT_EQ(got.payload,
            "{\"part\":7,\"time\":\"2026-12-25T08:00:00.125+08:00\",\"result\":\"ng\","
            "\"channels\":{\"1\":{\"value\":-8.037001,\"verdict\":\"ng\"},"
            "\"2\":{\"value\":0.500000,\"verdict\":\"ok\"},"
            "\"3\":{\"value\":0.250000,\"verdict\":\"ok\"}}}");
  EXPECT_EQ(got.qos, 1);
  EXPECT_FALSE(got.retained);
  // The subscriber can have the part before the publisher has counted it. With the count settled
  // at 1, the later wait for 2 can only mean part 8.
  ASSERT_TRUE(WaitUntil([&] { return publisher.Status().partsSent == 1; }));

  broker.Stop();
  // Until the publisher has noticed the loss, a part handed to it might still be meant for the old
  // connection; the test is about one taken while the broker is away.
  ASSERT_TRUE(
      WaitUntil([&] { return publisher.Status().state == tarvix::publish::BrokerState::kAway; }));
  part.number = 8;
  publisher.EnqueuePart(tarvix::publish::PartMessage(part));
  for (int poll = 0; poll < 20; ++poll) publisher.Enqueue("{}");
  // The publisher keeps the address from its options, so the broker has to come back on the same
  // port.
  broker.Start();
  ASSERT_TRUE(WaitUntil([&] { return publisher.Status().partsSent == 2; }))
      << tarvix::publish::DescribeStatus(publisher.Status());
  // With room for 4 of the 20 polls, at least 16 must go. The part queued before them is not among
  // the losses, as parts are counted apart.
  EXPECT_GE(publisher.Status().dropped, 16u);
  EXPECT_EQ(publisher.Status().partsDropped, 0u);
  publisher.Stop();
}

TEST_F(PublishTest, AFailedPollIsPublishedWithItsOutcomeAndNoChannel) {
  Broker broker(dir_, "allow_anonymous true\n");
  Subscriber subscriber(broker.Port(), "t/silent");
  // Set before the tool starts, so that both of its polls go unanswered.
  hub_.SetSilent(true);
  auto tool = Tool({"publish", "--mqtt", broker.Address(), "--topic", "t/silent", "--rows", "2"});
  // The broker gets both messages, yet the run counts as failed when no poll was good.
  EXPECT_EQ(tool->Wait(), 1) << Err();
  ASSERT_TRUE(WaitUntil([&] { return subscriber.On("t/silent/poll").size() == 2; })) << Err();
  for (const std::string& p : subscriber.On("t/silent/poll")) {
    // The match runs to the closing brace of the message, so the channel list must be empty.
    EXPECT_NE(p.find("\"outcome\":\"timeout\",\"channels\":{}}"), std::string::npos) << p;
  }
}

TEST_F(PublishTest, TheWillSaysOfflineWhenTheToolIsKilled) {
  Broker broker(dir_, "allow_anonymous true\n");
  Subscriber subscriber(broker.Port(), "t/will");
  auto tool = Tool({"publish", "--mqtt", broker.Address(), "--topic", "t/will", "--seconds", "60"});
  // A poll received proves that the tool is connected, and with that its will is in the broker's
  // hands before the kill.
  ASSERT_TRUE(WaitUntil([&] { return !subscriber.On("t/will/poll").empty(); })) << Err();
  {
    Subscriber late(broker.Port(), "t/will");  // "online" is kept for late subscribers
    ASSERT_TRUE(WaitUntil([&] { return !late.On("t/will/status").empty(); }));
    const Message first = late.Messages().front();
    EXPECT_EQ(first.payload, "online");
    EXPECT_TRUE(first.retained);
  }
  // SIGKILL cannot be caught, so the tool has no chance to say "offline" itself; what arrives
  // below is the broker publishing the will.
  tool->Signal(SIGKILL);
  // Collects the killed child. Its status is not compared, since it did not exit by itself.
  tool->Wait();
  ASSERT_TRUE(WaitUntil([&] {
    const auto status = subscriber.On("t/will/status");
    return !status.empty() && status.back() == "offline";
  }));
}

// The broker stopped for 10 s mid-record and started again: the rows and the polls keep their
// pace, publishing resumes, and what the queue could not hold is counted.
TEST(PublishOutageTest, ABrokerOutageCostsNoPollAndNoRow) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-publish");
  tarvix::sim::HubOptions options;
  options.pace = true;  // polls at the wire's pace, as a real hub answers
  // A hub of the test's own rather than the fixture's, because the options must be set before it
  // is made.
  tarvix::sim::HubSimulator hub(options);
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  Broker broker(dir, "allow_anonymous true\n");
  Subscriber subscriber(broker.Port(), "t/outage");
  const fs::path record = dir / "record.csv";
  Process tool({TARVIX_CLI_PATH, "record", "--port", hub.SlavePath(), "--settle-ms", "0",
                "--interval", "100", "--seconds", "20", "--out", record.string(), "--mqtt",
                broker.Address(), "--topic", "t/outage"},
               dir / "tool.out", dir / "tool.err");
  // Publishing is well under way before the broker goes, so the outage falls in the middle of the
  // record.
  ASSERT_TRUE(WaitUntil([&] { return subscriber.On("t/outage/poll").size() >= 5; }))
      << ReadAll(dir / "tool.err");
  broker.Stop();
  // The last poll seen before the outage, read once the broker has stopped and nothing more can
  // arrive.
  const long long before = NumberAfter(subscriber.On("t/outage/poll").back(), "seq");
  std::this_thread::sleep_for(10s);  // the outage itself
  broker.Start();
  // The same subscriber lives through the restart and has to connect again too. Waiting for a
  // number more than 100 past the last one seen takes in polls made well after the loss. The list
  // is not empty here, as five polls were awaited above.
  ASSERT_TRUE(WaitUntil([&] {
    const auto polls = subscriber.On("t/outage/poll");
    return NumberAfter(polls.back(), "seq") > before + 100;
  })) << ReadAll(dir / "tool.err");
  ASSERT_EQ(tool.Wait(), 0) << ReadAll(dir / "tool.err");
  const std::string out = ReadAll(dir / "tool.out"), err = ReadAll(dir / "tool.err");

  // Rows: about ten a second throughout, no second of the run without one.
  std::vector<std::string> rows;
  std::istringstream in(ReadAll(record));
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  // 20 s at one row every 100 ms is 200 rows; 160 leaves a fifth for start-up and a slow machine.
  EXPECT_GE(rows.size(), 160u) << out;
  std::vector<int> seconds;
  for (const std::string& row : rows) {
    // stoi stops at the first character that is no digit, so each part is read from its start
    // without finding its end: "2026-12-25 08:15:42" gives 8, 15 and 42, which is second 29742 of
    // the day. Every line is taken for a row; no heading is skipped.
    const auto space = row.find(' ');
    const int h = std::stoi(row.substr(space + 1)), m = std::stoi(row.substr(row.find(':') + 1));
    const int s = std::stoi(row.substr(row.find(':', row.find(':') + 1) + 1));
    seconds.push_back((h * 60 + m) * 60 + s);
  }
  for (std::size_t i = 1; i < seconds.size(); ++i) {
    // Neighbours share a second or lie in adjoining ones. A difference of 2 would mean a whole
    // second of the clock without a row.
    EXPECT_LE(seconds[i] - seconds[i - 1], 1) << rows[i - 1] << " / " << rows[i];
  }

  // Polls: the messages received, each pair of neighbours as far apart in time as their
  // sequence numbers say, with a poll at least every 0.5 s on average across the outage.
  const std::vector<std::string> polls = subscriber.On("t/outage/poll");
  for (std::size_t i = 1; i < polls.size(); ++i) {
    const long long gap = NumberAfter(polls[i], "seq") - NumberAfter(polls[i - 1], "seq");
    // A message that came twice or out of order would give a gap of 0 or less.
    ASSERT_GT(gap, 0) << polls[i];
    // Polls dropped from the queue still use up their numbers. Had polling stood still during the
    // 10 s outage, the messages on either side would be neighbours in number, 1 apart, and 10000
    // ms would break the limit of 500.
    EXPECT_LE(MillisOfDay(polls[i]) - MillisOfDay(polls[i - 1]), gap * 500) << polls[i];
  }
  const auto dropped = out.find(" dropped=");
  ASSERT_NE(dropped, std::string::npos) << out;
  // 9 is the length of " dropped="; stoll reads the digits after it. None dropped would mean that
  // the outage never filled the queue.
  EXPECT_GT(std::stoll(out.substr(dropped + 9)), 0) << out;
  EXPECT_NE(err.find("broker away: "), std::string::npos) << err;
  const auto online = err.find("broker online");
  ASSERT_NE(online, std::string::npos) << err;
  // The first "broker online" is the connect at the start, the second the return after the outage;
  // searching from one character further on keeps the first from being found again.
  EXPECT_NE(err.find("broker online", online + 1), std::string::npos) << err;
  hub.Stop();
  fs::remove_all(dir);
}

// The hub's adapter pulled and plugged back in under the same name: the polls that fail
// meanwhile are published with their outcome, and the port is reopened as a record's is.
TEST(PublishUnplugTest, ALostSerialPortIsReopenedAndPublishingGoesOn) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-publish");
  tarvix::sim::HubOptions options;
  // The tool opens this link and not the pty's own path, which may be another after the hub is
  // started again.
  options.link = (dir / "hub").string();
  tarvix::sim::HubSimulator hub(options);
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;
  Broker broker(dir, "allow_anonymous true\n");
  Subscriber subscriber(broker.Port(), "t/unplug");
  Process tool({TARVIX_CLI_PATH, "publish", "--port", options.link, "--settle-ms", "0", "--mqtt",
                broker.Address(), "--topic", "t/unplug", "--seconds", "60"},
               dir / "tool.out", dir / "tool.err");
  // Three answers: no poll yet, good, failed. An empty optional equals neither true nor false, so
  // the waits below cannot be satisfied before a first poll has arrived; a plain `!newestIsGood()`
  // would be.
  const auto newestIsGood = [&]() -> std::optional<bool> {
    const auto polls = subscriber.On("t/unplug/poll");
    if (polls.empty()) return std::nullopt;
    return polls.back().find("\"outcome\":\"good\"") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil([&] { return newestIsGood() == true; })) << ReadAll(dir / "tool.err");
  hub.Stop();  // the adapter is pulled
  ASSERT_TRUE(WaitUntil([&] { return newestIsGood() == false; })) << ReadAll(dir / "tool.err");
  ASSERT_TRUE(hub.Start(&error)) << error;  // and plugged back in on the same path
  ASSERT_TRUE(WaitUntil([&] { return newestIsGood() == true; })) << ReadAll(dir / "tool.err");
  // The run would last 60 s; the signal ends it early as a clean stop, with status 0 even though
  // polls failed while the port was lost.
  tool.Signal(SIGINT);
  EXPECT_EQ(tool.Wait(), 0) << ReadAll(dir / "tool.err");
  const std::string err = ReadAll(dir / "tool.err");
  for (const std::string& says :
       {"port " + options.link + " lost; reopening", "port " + options.link + " reopened"}) {
    EXPECT_NE(err.find(says), std::string::npos) << says << " in " << err;
  }
  hub.Stop();
  fs::remove_all(dir);
}

struct LoginCase {
  const char* name;
  const char* password;
  bool online;
};

void PrintTo(const LoginCase& c, std::ostream* os) {
  *os << c.name;
}

// The parameter comes through WithParamInterface because PublishTest is already a gtest fixture;
// TestWithParam would bring in ::testing::Test a second time.
class PublishLoginTest : public PublishTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(PublishLoginTest, TheBrokersLoginWithThePasswordFromTheEnvironment) {
  // -c creates the file and -b takes the password from the command line instead of asking for it.
  // The file must exist before the broker starts, since its configuration names it.
  Process passwd({MOSQUITTO_PASSWD, "-c", "-b", (dir_ / "passwords").string(), "station", "s3cret"},
                 dir_ / "passwd.out", dir_ / "passwd.err");
  ASSERT_EQ(passwd.Wait(), 0) << ReadAll(dir_ / "passwd.err");
  Broker broker(dir_,
                "allow_anonymous false\npassword_file " + (dir_ / "passwords").string() + "\n");
  // The refused login gets 5 s instead of 2, time for a first attempt, the pause and a second
  // attempt, both of which are looked for below.
  auto tool = Tool({"publish", "--mqtt", broker.Address(), "--topic", "t/login", "--mqtt-user",
                    "station", "--seconds", GetParam().online ? "2" : "5"},
                   {{"TARVIX_MQTT_PASSWORD", GetParam().password}});
  // A run that published nothing failed, whatever its polls did.
  EXPECT_EQ(tool->Wait(), GetParam().online ? 0 : 1) << Err();
  const std::string err = Err(), out = Out();
  // The complaint must be missing exactly when the login works, so one comparison serves both
  // rows.
  EXPECT_EQ(err.find("not one message reached the broker") == std::string::npos, GetParam().online)
      << err;
  if (GetParam().online) {
    EXPECT_NE(err.find("broker online"), std::string::npos) << err;
    EXPECT_EQ(out.find(" sent=0 "), std::string::npos) << out;
  } else {
    // Named, and tried again after a pause.
    const auto first = err.find("not authorised");
    // The second search starts just past the first hit, so it takes a second refusal, and with it
    // a second attempt, to pass.
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("not authorised", first + 1), std::string::npos) << err;
    EXPECT_NE(out.find(" sent=0 "), std::string::npos) << out;
  }
  // Only the RightPassword row hands this text to the tool, so that is the row in which printing
  // the password would show.
  EXPECT_EQ(err.find("s3cret"), std::string::npos);
  EXPECT_EQ(out.find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, PublishLoginTest,
                         ::testing::Values(LoginCase{"RightPassword", "s3cret", true},
                                           LoginCase{"WrongPassword", "guess", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublishTest, OverTlsCheckedAgainstTheStationsCa) {
  const std::string ca = (dir_ / "ca.pem").string(), caKey = (dir_ / "ca.key").string();
  const std::string cert = (dir_ / "server.pem").string(), key = (dir_ / "server.key").string();
  const std::string csr = (dir_ / "server.csr").string(), ext = (dir_ / "san.ext").string();
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before openssl reads it. Its names cover both ways in which the tests address the broker.
  std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  // The order matters: first the CA's key and its self-signed certificate, then the server's key
  // and request, then the CA signing that request. -nodes leaves the keys without a passphrase,
  // which nobody would be there to type.
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", ca,
            "-days", "2", "-subj", "/CN=Tarvix test CA"},
           {OPENSSL, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
            "/CN=localhost"},
           {OPENSSL, "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext}}) {
    Process openssl(step, dir_ / "openssl.out", dir_ / "openssl.err");
    ASSERT_EQ(openssl.Wait(), 0) << ReadAll(dir_ / "openssl.err");
  }
  Broker broker(dir_, "allow_anonymous true\ncafile " + ca + "\ncertfile " + cert + "\nkeyfile " +
                          key + "\n");
  Subscriber subscriber(broker.Port(), "t/tls", ca, "localhost");
  // The broker is addressed as localhost, a name its certificate holds, because the certificate is
  // checked against the host as well as the CA.
  auto tool = Tool({"publish", "--mqtt", "localhost:" + std::to_string(broker.Port()), "--topic",
                    "t/tls", "--mqtt-ca", ca, "--rows", "5"});
  EXPECT_EQ(tool->Wait(), 0) << Err();
  EXPECT_NE(Out().find(" sent=5 dropped=0"), std::string::npos) << Out() << "\n" << Err();
  ASSERT_TRUE(WaitUntil([&] { return subscriber.On("t/tls/poll").size() == 5; }))
      << Err() << ReadAll(dir_ / "broker.err");
}

// The library reads the CA only when it connects, so a CA certificate saved in DER form would
// fail every connect alike, for ever: it is refused before the port opens.
TEST_F(PublishTest, CaInDerFormIsRefusedBeforeThePortOpens) {
  const std::string pem = (dir_ / "ca.pem").string(), der = (dir_ / "ca.der").string();
  const std::string key = (dir_ / "ca.key").string();
  // The DER file is made from a good PEM certificate, so the form is the only thing about it that
  // can be refused.
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
            "-days", "2", "-subj", "/CN=Tarvix test CA"},
           {OPENSSL, "x509", "-in", pem, "-outform", "der", "-out", der}}) {
    Process openssl(step, dir_ / "openssl.out", dir_ / "openssl.err");
    ASSERT_EQ(openssl.Wait(), 0) << ReadAll(dir_ / "openssl.err");
  }
  // No broker is started, as the tool must stop before it needs one.
  auto tool = Tool({"publish", "--mqtt", "localhost", "--mqtt-ca", der, "--rows", "1"});
  // Status 2 is what the refused flags below give too; a run that began and failed ends with 1.
  EXPECT_EQ(tool->Wait(), 2) << Err();
  EXPECT_NE(Err().find("--mqtt-ca: " + der + " holds no certificate in PEM form"),
            std::string::npos)
      << Err();
}

// `args` begins with the subcommand, and `says` is a piece of the message expected on stderr, not
// the whole of it.
struct BadFlags {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

void PrintTo(const BadFlags& c, std::ostream* os) {
  *os << c.name;
}

class PublishBadFlagsTest : public ::testing::TestWithParam<BadFlags> {};

// A port that does not exist: had it been opened, the tool would say so and exit 1.
TEST_P(PublishBadFlagsTest, AreRefusedBeforeThePortOpens) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-publish");
  std::vector<std::string> args{TARVIX_CLI_PATH};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // These come last and are valid in form, so that the row's own flags are the only ones there is
  // to refuse.
  args.insert(args.end(), {"--port", "/nonexistent/tty", "--settle-ms", "0"});
  Process tool(args, dir / "out", dir / "err");
  EXPECT_EQ(tool.Wait(), 2);
  const std::string err = ReadAll(dir / "err");
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  // The words of a failed open must be missing, which together with status 2 shows that the flags
  // were checked first.
  EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
  fs::remove_all(dir);
}

// Rows take turns between publish and record, so both commands are held to the same checks.
// publish cannot do without --mqtt; record can, but then refuses --topic and --mqtt-user, which
// would have no effect. The ports 0 and 65536 lie just outside the range at either end.
INSTANTIATE_TEST_SUITE_P(
    Table, PublishBadFlagsTest,
    ::testing::Values(
        BadFlags{"NoBroker", {"publish"}, "--mqtt"},
        BadFlags{"PortZero", {"publish", "--mqtt", "broker:0"}, "1 to 65535"},
        BadFlags{"PortTooHigh", {"record", "--mqtt", "broker:65536"}, "1 to 65535"},
        BadFlags{"PortNotANumber", {"publish", "--mqtt", "broker:mqtt"}, "1 to 65535"},
        BadFlags{"HostWithASpace", {"record", "--mqtt", "my broker"}, "not a host name"},
        BadFlags{"UnclosedBracket", {"publish", "--mqtt", "[::1:1883"}, "no closing ]"},
        BadFlags{"WildcardTopic", {"publish", "--mqtt", "broker", "--topic", "a/#"}, "+ or #"},
        BadFlags{"TopicWithATab",
                 {"record", "--mqtt", "broker", "--topic", "line\t1"},
                 "control character"},
        BadFlags{"TopicWithoutBroker", {"record", "--topic", "a/b"}, "--mqtt"},
        BadFlags{"UserWithoutBroker", {"record", "--mqtt-user", "station"}, "--mqtt"},
        BadFlags{"MissingCa",
                 {"publish", "--mqtt", "broker", "--mqtt-ca", "/nonexistent/ca.pem"},
                 "/nonexistent/ca.pem"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
