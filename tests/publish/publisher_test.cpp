// The publisher with no broker behind its address: it says why, keeps trying, and its queue
// keeps the newest messages within its bound, counting the ones it dropped, and those still
// queued when it stops.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "publish/publisher.h"

#ifndef _WIN32
#include "loopback_listener.h"
#endif

namespace {

using namespace std::chrono_literals;
using tarvix::publish::BrokerState;
using tarvix::publish::Publisher;
using tarvix::publish::PublisherOptions;
using tarvix::publish::PublisherStatus;

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(PublisherTest, WithTheBrokerAwayKeepsTheNewestAndCountsTheDropped) {
  if (!Publisher::Available()) GTEST_SKIP() << "no MQTT library in this build";
  PublisherOptions options;
  options.broker = {"127.0.0.1", 1};  // nothing listens on port 1 of the loopback
  options.prefix = "tarvix/test";
  options.queueCapacity = 10;
  Publisher publisher(options);
  for (int i = 0; i < 100; ++i) publisher.Enqueue("message " + std::to_string(i));
  // Tried again after the first refusal, and refused again.
  ASSERT_TRUE(WaitUntil([&] {
    const PublisherStatus s = publisher.Status();
    return s.attempts >= 2 && s.state == BrokerState::kAway;
  })) << tarvix::publish::DescribeStatus(publisher.Status());
  PublisherStatus status = publisher.Status();
#ifndef _WIN32
  EXPECT_EQ(status.reason, "connection refused");
#endif
  EXPECT_EQ(status.dropped, 90u);
  EXPECT_EQ(status.sent, 0u);

  publisher.Stop();  // returns although the broker never answered
  status = publisher.Status();
  EXPECT_EQ(status.state, BrokerState::kStopped);
  EXPECT_FALSE(status.reason.empty());  // why it never got through
  // The ten still queued are lost with the stop: each message is sent or dropped.
  EXPECT_EQ(status.dropped, 100u);
  publisher.Enqueue("after the stop");
  EXPECT_EQ(publisher.Status().dropped, 100u);
}

TEST(PublisherTest, AHostThatDoesNotResolveIsNamed) {
  if (!Publisher::Available()) GTEST_SKIP() << "no MQTT library in this build";
  PublisherOptions options;
  options.broker = {"no-such-host.invalid", 1883};  // .invalid never resolves
  options.prefix = "tarvix/test";
  Publisher publisher(options);
  ASSERT_TRUE(WaitUntil([&] { return publisher.Status().state == BrokerState::kAway; }));
  EXPECT_EQ(publisher.Status().reason, "host not found");
}

#ifndef _WIN32
// A broker that takes the connection and then reads nothing more, and is cut at last: the socket
// fills and the library holds the polls it could not write. Those are lost with the connection,
// and must be counted so: every poll handed over is sent or dropped.
TEST(PublisherTest, PollsTheLibraryHeldWhenTheConnectionIsCutAreCountedAsDropped) {
  if (!Publisher::Available()) GTEST_SKIP() << "no MQTT library in this build";
  tarvix::testing::LoopbackListener listener(1);
  ASSERT_TRUE(listener.Listening());

  PublisherOptions options;
  options.broker = {"127.0.0.1", listener.Port()};
  options.prefix = "tarvix/test";
  Publisher publisher(options);
  const int client = accept(listener.Fd(), nullptr, nullptr);
  ASSERT_GE(client, 0);
  char connect[256];
  ASSERT_GT(read(client, connect, sizeof connect), 0);
  const unsigned char connack[] = {0x20, 0x02, 0x00, 0x00};
  ASSERT_EQ(write(client, connack, sizeof connack), 4);
  ASSERT_TRUE(WaitUntil([&] { return publisher.Status().state == BrokerState::kOnline; }));

  // Far more than the socket's buffers hold, in steps the publisher's queue keeps.
  const std::string payload(16 * 1024, 'x');
  constexpr int kMessages = 3000;
  for (int i = 0; i < kMessages; ++i) {
    publisher.Enqueue(payload);
    if (i % 32 == 31) std::this_thread::sleep_for(1ms);
  }
  const linger reset{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(client);
  listener.Close();
  ASSERT_TRUE(WaitUntil([&] { return publisher.Status().state == BrokerState::kAway; }));
  publisher.Stop();
  const PublisherStatus status = publisher.Status();
  EXPECT_GT(status.dropped, 0u);
  EXPECT_EQ(status.sent + status.dropped, static_cast<uint64_t>(kMessages))
      << tarvix::publish::DescribeStatus(status);
}
#endif

}  // namespace
