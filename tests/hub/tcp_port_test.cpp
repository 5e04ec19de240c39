// The network port on both platforms (POSIX sockets, Winsock under wine), against hubs of the
// test's own on the loopback: one that answers in small pieces as gateways forward, one that
// never answers, one that hangs up, and a port where nothing listens.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/sockets.h"
#include "hub/tcp_port.h"
#include "hub/transactions.h"
#ifndef _WIN32
#include "held_listener.h"
#endif

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using NativeSocket = SOCKET;
const NativeSocket kNoSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
#endif

constexpr uint8_t kAddress = 128;

int32_t CountsFor(int channel) {
  return (channel % 2 ? -1 : 1) * channel * 1001;
}

// The hub's read-all reply with CountsFor in every channel.
std::vector<uint8_t> ReadAllReply() {
  std::vector<uint8_t> reply = {kAddress, kReadHoldingRegisters, 240};
  for (int c = 1; c <= kChannelCount; ++c) {
    const int32_t counts = CountsFor(c);
    const auto magnitude = static_cast<uint32_t>(counts < 0 ? -counts : counts);
    reply.insert(reply.end(),
                 {static_cast<uint8_t>(counts < 0 ? 1 : 0), static_cast<uint8_t>(magnitude >> 16),
                  static_cast<uint8_t>(magnitude >> 8), static_cast<uint8_t>(magnitude)});
  }
  const uint16_t crc = Crc16Modbus(reply);
  reply.push_back(static_cast<uint8_t>(crc & 0xFF));
  reply.push_back(static_cast<uint8_t>(crc >> 8));
  return reply;
}

// A hub on 127.0.0.1 that takes one connection and treats each 8-byte request as its kind
// says. Its thread blocks on the sockets; Stop() closes them under it.
class LoopbackHub {
 public:
  // kFloods: once asked, sends bytes that are never the address, without a pause, for up to
  // kFloodTime; kRepeatsItsReply sends its read-all reply so, over and over.
  enum class Kind { kAnswersInPieces, kSilent, kHangsUpAfterOneReply, kFloods, kRepeatsItsReply };
  static constexpr std::chrono::seconds kFloodTime{20};

  explicit LoopbackHub(Kind kind) : kind_(kind) {
    EXPECT_TRUE(sockets::Start());
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHub() { Stop(); }

  void Stop() {
    for (const NativeSocket s : {listener_, client_.load()}) {
      if (s == kNoSocket) continue;
#ifdef _WIN32
      closesocket(s);  // wakes a blocked accept or recv
#else
      shutdown(s, SHUT_RDWR);
#endif
    }
    if (thread_.joinable()) thread_.join();
#ifndef _WIN32
    for (const NativeSocket s : {listener_, client_.load()}) {
      if (s != kNoSocket) close(s);
    }
#endif
    listener_ = kNoSocket;
    client_ = kNoSocket;
  }

  std::string Name() const {
    return "tcp://127.0.0.1:" + std::to_string(port_);
  }
  uint16_t Port() const {
    return port_;
  }

 private:
  void Serve() {
    const NativeSocket client = accept(listener_, nullptr, nullptr);
    if (client == kNoSocket) return;
    client_ = client;
    const std::vector<uint8_t> reply = ReadAllReply();
    std::array<char, kFrameSize> request{};
    for (;;) {
      std::size_t got = 0;
      while (got < request.size()) {
        const int n = recv(client, request.data() + got, static_cast<int>(request.size() - got), 0);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
      if (kind_ == Kind::kSilent) continue;
      if (kind_ == Kind::kFloods || kind_ == Kind::kRepeatsItsReply) {
        Flood(client, kind_ == Kind::kFloods ? std::vector<uint8_t>{0x55} : reply);
        return;
      }
      // A gateway's forwarding: six bytes at a time, a millisecond apart.
      for (std::size_t at = 0; at < reply.size(); at += 6) {
        if (at > 0) std::this_thread::sleep_for(1ms);
        const int piece = static_cast<int>(std::min<std::size_t>(6, reply.size() - at));
        if (send(client, reinterpret_cast<const char*>(reply.data() + at), piece, 0) != piece) {
          return;
        }
      }
      if (kind_ == Kind::kHangsUpAfterOneReply) {
#ifdef _WIN32
        shutdown(client, SD_BOTH);
#else
        shutdown(client, SHUT_RDWR);
#endif
        return;
      }
    }
  }

  // `unit` over and over, faster than any reader takes it in, so that its receive queue is
  // never empty.
  static void Flood(NativeSocket client, const std::vector<uint8_t>& unit) {
    std::vector<char> stream;
    while (stream.size() < (1u << 16)) stream.insert(stream.end(), unit.begin(), unit.end());
    const auto end = Clock::now() + kFloodTime;
    while (Clock::now() < end) {
      if (send(client, stream.data(), static_cast<int>(stream.size()), 0) <= 0) return;
    }
  }

  const Kind kind_;
  NativeSocket listener_ = kNoSocket;
  std::atomic<NativeSocket> client_{kNoSocket};
  uint16_t port_ = 0;
  std::thread thread_;
};

struct NameCase {
  const char* name;
  std::optional<NetworkAddress> address;
};

TEST(NetworkPortNameTest, TakesAHostNameIpv4OrBracketedIpv6AndAPort) {
  const NameCase cases[] = {
      {"tcp://gateway:4001", NetworkAddress{"gateway", 4001}},
      {"tcp://10.0.0.7:502", NetworkAddress{"10.0.0.7", 502}},
      {"tcp://[::1]:4001", NetworkAddress{"::1", 4001}},
      {"tcp://[fe80::1%eth0]:1", NetworkAddress{"fe80::1%eth0", 1}},
      {"tcp://gw.plant.example:65535", NetworkAddress{"gw.plant.example", 65535}},
      {"tcp://gateway", std::nullopt},        // no port
      {"tcp://gateway:", std::nullopt},       // an empty port
      {"tcp://:4001", std::nullopt},          // no host
      {"tcp://gateway:0", std::nullopt},      // outside 1 to 65535
      {"tcp://gateway:65536", std::nullopt},  //
      {"tcp://gateway:+80", std::nullopt},    // digits only
      {"tcp://gateway:80x", std::nullopt},    //
      {"tcp://::1:4001", std::nullopt},       // IPv6 needs its brackets
      {"tcp://[::1]4001", std::nullopt},      //
      {"tcp://[]:4001", std::nullopt},        //
      {"tcp://gateway:4001/path", std::nullopt},
      {"TCP://gateway:4001", std::nullopt},  // not a network name at all: a device
      {"/dev/ttyUSB0", std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ParseNetworkPortName(c.name), c.address) << c.name;
    EXPECT_EQ(IsNetworkPortName(c.name), std::string_view(c.name).starts_with("tcp://")) << c.name;
  }
}

TEST(NetworkPortNameTest, ABadNameOpensNothingAndSaysSo) {
  const auto link = OpenHubLink("tcp://gateway", 38400, kNoParity, kTwoStopBits, 0ms);
  EXPECT_TRUE(link->IsNetwork());
  EXPECT_FALSE(link->IsConnected());
  EXPECT_EQ(link->OpenFailure(), OpenError::kBadNetworkName);
}

TEST(NetworkOpenErrorTest, DescriptionsNameTheNetworksFaults) {
  const std::pair<OpenError, std::string_view> cases[] = {
      {OpenError::kHostNotFound, "host not found"},
      {OpenError::kConnectionRefused, "connection refused"},
      {OpenError::kNoRoute, "no route to the host"},
      {OpenError::kConnectTimeout, "no answer to the connect"},
      {OpenError::kConnectFailed, "cannot connect"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(DescribeOpenError(error), text);
}

TEST(TcpPortTest, NothingListeningIsARefusalNamedAtOnce) {
  uint16_t freed = 0;
  {
    LoopbackHub gone(LoopbackHub::Kind::kSilent);
    freed = gone.Port();
  }
  const auto begin = Clock::now();
  TcpPort port("tcp://127.0.0.1:" + std::to_string(freed), 38400, kNoParity, kTwoStopBits);
  EXPECT_LT(Clock::now() - begin, TcpPort::kConnectTimeout);
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(port.OpenFailure(), OpenError::kConnectionRefused);
}

#ifndef _WIN32
using testing::HeldListener;

// The connect must give up at its own time-out, not the system's.
TEST(TcpPortTest, AConnectWithoutAnswerGivesUpAtItsTimeOut) {
  HeldListener listener;
  ASSERT_TRUE(listener.Listening());
  const Clock::duration took = listener.Fill();
  EXPECT_EQ(listener.LastFailure(), OpenError::kConnectTimeout);
  EXPECT_GE(took, TcpPort::kConnectTimeout - 10ms);
  EXPECT_LT(took, TcpPort::kConnectTimeout + 2s);  // generous: a busy machine
}

// An abort from another thread ends a connect under way at once, and every later one too.
TEST(TcpPortTest, AnAbortEndsAConnectUnderWayAtOnce) {
  HeldListener listener;
  ASSERT_TRUE(listener.Listening());
  ASSERT_GE(listener.Fill(), TcpPort::kConnectTimeout - 10ms);
  OpenAbort abort;
  const auto begin = Clock::now();
  std::thread stopper([&] {
    // Most likely within the connect's wait by then; before it, the open must end at once too.
    std::this_thread::sleep_for(200ms);
    abort.Abort();
  });
  const auto port = OpenHubLink(listener.Name(), 38400, kNoParity, kTwoStopBits, 0ms, &abort);
  const Clock::duration took = Clock::now() - begin;
  stopper.join();
  EXPECT_FALSE(port->IsConnected());
  EXPECT_EQ(port->OpenFailure(), OpenError::kConnectFailed);
  EXPECT_LT(took, TcpPort::kConnectTimeout - 1s);  // generous, and still short of the time-out
  const auto later = Clock::now();
  EXPECT_FALSE(
      OpenHubLink(listener.Name(), 38400, kNoParity, kTwoStopBits, 0ms, &abort)->IsConnected());
  EXPECT_LT(Clock::now() - later, TcpPort::kConnectTimeout - 1s);
}
#endif

TEST(TcpPortTest, AReplyInManySmallPiecesIsReadToItsLengthWithinTheBudget) {
  LoopbackHub hub(LoopbackHub::Kind::kAnswersInPieces);
  SharedPort link;
  link.port = OpenHubLink(hub.Name(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected()) << DescribeOpenError(link.port->OpenFailure());
  EXPECT_EQ(link.port->OpenFailure(), OpenError::kNone);
  ChannelTable values;
  for (int poll = 0; poll < 3; ++poll) {
    for (auto& v : values) v.store(7.0f);
    const PollResult result = PollAllChannels(link, kAddress, 0.001f, values);
    ASSERT_EQ(result, (PollResult{Outcome::kGood, kChannelCount})) << "poll " << poll;
    for (int c = 1; c <= kChannelCount; ++c) {
      EXPECT_EQ(values[static_cast<std::size_t>(c - 1)].load(),
                static_cast<float>(CountsFor(c)) * 0.001f)
          << c;
    }
    EXPECT_EQ(link.port->QueuedBytes(), 0u);
  }
}

TEST(TcpPortTest, AListenerWithNothingBehindItTimesOutLikeASilentHub) {
  LoopbackHub hub(LoopbackHub::Kind::kSilent);
  SharedPort link;
  link.port = OpenHubLink(hub.Name(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  for (auto& v : values) v.store(7.0f);
  const auto begin = Clock::now();
  EXPECT_EQ(PollAllChannels(link, kAddress, 0.001f, values).outcome, Outcome::kTimeout);
  const auto took = Clock::now() - begin;
  EXPECT_GE(took, kHeaderBudget);
  EXPECT_LT(took, kHeaderBudget + 1s);  // generous: a busy machine
  EXPECT_EQ(values[0].load(), kFailureMark);
  EXPECT_TRUE(link.port->IsConnected());  // silence is no loss
}

// A peer that never stops sending (a device server on a line full of noise) holds no poll
// past its budget: neither the wait for the address nor the drop of what came before a request.
TEST(TcpPortTest, ANeverEndingStreamOfNoiseEndsEachPollWithinItsBudget) {
  LoopbackHub hub(LoopbackHub::Kind::kFloods);
  SharedPort link;
  link.port = OpenHubLink(hub.Name(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  for (int poll = 0; poll < 5; ++poll) {
    const auto begin = Clock::now();
    EXPECT_EQ(PollAllChannels(link, kAddress, 0.001f, values).outcome, Outcome::kTimeout)
        << "poll " << poll;
    // Generous for a busy machine, and far short of the flood.
    EXPECT_LT(Clock::now() - begin, kHeaderBudget + 2s) << "poll " << poll;
  }
  EXPECT_TRUE(link.port->IsConnected());
}

// A zero passes over read-all replies that come before its echo; one that never stops
// sending them holds the zero no longer than its budget.
TEST(TcpPortTest, ANeverEndingStreamOfRepliesEndsAZeroWithinItsBudget) {
  LoopbackHub hub(LoopbackHub::Kind::kRepeatsItsReply);
  SharedPort link;
  link.port = OpenHubLink(hub.Name(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  ASSERT_EQ(PollAllChannels(link, kAddress, 0.001f, values).outcome, Outcome::kGood);
  class Gate final : public PollingGate {
   public:
    bool Exchange(bool enabled) override { return enabled_.exchange(enabled); }

   private:
    std::atomic<bool> enabled_{true};
  } gate;
  const auto begin = Clock::now();
  EXPECT_EQ(ZeroChannel(3, link, kAddress, gate), Outcome::kTimeout);
  // Generous for a busy machine, and far short of the flood.
  EXPECT_LT(Clock::now() - begin, kZeroPause + kEchoBudget + 2s);
}

TEST(TcpPortTest, AConnectionTheServerClosesIsALostPort) {
  LoopbackHub hub(LoopbackHub::Kind::kHangsUpAfterOneReply);
  SharedPort link;
  link.port = OpenHubLink(hub.Name(), 38400, kNoParity, kTwoStopBits, 0ms);
  ASSERT_TRUE(link.port->IsConnected());
  ChannelTable values;
  ASSERT_EQ(PollAllChannels(link, kAddress, 0.001f, values).outcome, Outcome::kGood);
  // The hang-up is found by the next poll at the latest, and no later poll waits its budget.
  const auto begin = Clock::now();
  Outcome outcome = Outcome::kGood;
  for (int poll = 0; poll < 3 && link.port->IsConnected(); ++poll) {
    outcome = PollAllChannels(link, kAddress, 0.001f, values).outcome;
  }
  EXPECT_FALSE(link.port->IsConnected());
  EXPECT_NE(outcome, Outcome::kGood);
  EXPECT_EQ(PollAllChannels(link, kAddress, 0.001f, values).outcome, Outcome::kNotSent);
  EXPECT_LT(Clock::now() - begin, 2s);
  EXPECT_FALSE(link.port->WaitReadable(10ms));
}

}  // namespace
}  // namespace tarvix
