// A good poll against a hub that answers at real line speed, beside a plain poller on the same
// simulator in the same run; and the same poll through a device server on the loopback beside
// one over the pty.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "hub/serial_port_internal.h"
#include "hub/transactions.h"
#include "sim/hub_simulator.h"
#include "tcp_relay.h"
#include "worker_cpu.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplySize = kReadAllHeaderSize + 240 + kCrcSize;

// Request and a 240-byte reply.
double WireLimitMs(uint32_t baud) {
  const auto wire = WireTime(kFrameSize + kReplySize, baud);
  return std::chrono::duration<double, std::milli>(wire).count();
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// What a poll costs at the least: the request written, then poll() and read() until the
// reply is whole, nothing checked. Over the same open device as the polls it is set beside.
bool PlainPoll(int fd) {
  tcflush(fd, TCIFLUSH);
  const Frame request = BuildReadAllFrame(128);
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::array<uint8_t, kReplySize> reply{};
  std::size_t got = 0;
  while (got < reply.size()) {
    pollfd waiter{fd, POLLIN, 0};
    if (poll(&waiter, 1, 500) <= 0) return false;
    const ssize_t n = read(fd, reply.data() + got, reply.size() - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

struct PacedHub {
  explicit PacedHub(uint32_t baud) : hub({.baud = baud, .pace = true}) {
    if (!hub.Start(&error)) return;
    const LineSettings line = ParityForSelection(0);
    auto port =
        std::make_unique<SerialPort>(hub.SlavePath(), baud, line.parity, line.stopBits, 0ms);
    serial = port.get();
    link.port = std::move(port);
  }
  bool Ready() const { return link.port != nullptr && link.port->IsConnected(); }

  sim::HubSimulator hub;
  std::string error;
  SharedPort link;
  SerialPort* serial = nullptr;  // the port in link, for the plain poller beside it
};

void BM_PacedPoll(benchmark::State& bench) {
  const auto baud = static_cast<uint32_t>(bench.range(0));
  PacedHub paced(baud);
  if (!paced.Ready()) {
    bench.SkipWithError(paced.error.c_str());
    return;
  }
  ChannelTable values;
  int failed = 0;
  const auto cpuStart = bench::CurrentThreadCpuTime();
  for (auto _ : bench) {
    if (PollAllChannels(paced.link, 128, 0.001f, values).outcome != Outcome::kGood) ++failed;
  }
  const double cpuMs =
      std::chrono::duration<double, std::milli>(bench::CurrentThreadCpuTime() - cpuStart).count() /
      static_cast<double>(bench.iterations());
  const double limit = WireLimitMs(baud);
  bench.counters["wire_limit_ms"] = limit;
  bench.counters["target_ms"] = limit * 1.05 + 2.0;
  bench.counters["cpu_ms_per_poll"] = cpuMs;
  bench.counters["cpu_target_ms"] = 1.0;
  bench.counters["failed"] = failed;
}
BENCHMARK(BM_PacedPoll)->Arg(38400)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Tarvix's poll and the plain poller taken in turns, so that both see the same machine; the
// figure is the ratio of their medians. The simulator's turnaround is in both.
void BM_PollOverPlainPoller(benchmark::State& bench) {
  const auto baud = static_cast<uint32_t>(bench.range(0));
  PacedHub paced(baud);
  if (!paced.Ready()) {
    bench.SkipWithError(paced.error.c_str());
    return;
  }
  ChannelTable values;
  std::vector<double> tarvix;
  std::vector<double> plain;
  for (auto _ : bench) {
    const auto start = Clock::now();
    const bool good = PollAllChannels(paced.link, 128, 0.001f, values).outcome == Outcome::kGood;
    const auto between = Clock::now();
    const bool plainGood = PlainPoll(paced.serial->Device().handle);
    const auto end = Clock::now();
    if (!good || !plainGood) {
      bench.SkipWithError("a poll failed");
      return;
    }
    tarvix.push_back(Milliseconds(between - start));
    plain.push_back(Milliseconds(end - between));
  }
  const double tarvixMs = Median(tarvix);
  const double plainMs = Median(plain);
  bench.counters["tarvix_ms"] = tarvixMs;
  bench.counters["plain_poller_ms"] = plainMs;
  bench.counters["wire_ms"] = WireLimitMs(baud);
  bench.counters["ratio"] = tarvixMs / plainMs;
  bench.counters["target_ratio_max"] = 1.01;
  bench.counters["ratio_over_wire"] = tarvixMs / WireLimitMs(baud);
}
BENCHMARK(BM_PollOverPlainPoller)
    ->Arg(38400)
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The poll cycle over a network port (the paced hub behind a device server on the loopback)
// beside the same cycle over the pty, polls taken in turn: the network may add next to
// nothing to a cycle that the line's speed sets.
void BM_PollCycleOverTcpBesidePty(benchmark::State& bench) {
  constexpr uint32_t kBaud = 38400;
  PacedHub direct(kBaud);
  sim::HubSimulator served({.baud = kBaud, .pace = true});
  std::string error;
  if (!direct.Ready() || !served.Start(&error)) {
    bench.SkipWithError(direct.Ready() ? error.c_str() : direct.error.c_str());
    return;
  }
  testing::TcpRelay server({served.SlavePath()});
  SharedPort network;
  if (server.Start(&error)) {
    network.port = OpenHubLink(server.Name(), kBaud, kNoParity, kTwoStopBits, 0ms);
  }
  if (!network.port || !network.port->IsConnected()) {
    bench.SkipWithError("the device server did not take the connection");
    return;
  }
  ChannelTable values;
  std::vector<double> pty;
  std::vector<double> tcp;
  for (auto _ : bench) {
    const auto start = Clock::now();
    const bool ptyGood =
        PollAllChannels(direct.link, 128, 0.001f, values).outcome == Outcome::kGood;
    const auto between = Clock::now();
    const bool tcpGood = PollAllChannels(network, 128, 0.001f, values).outcome == Outcome::kGood;
    const auto end = Clock::now();
    if (!ptyGood || !tcpGood) {
      bench.SkipWithError("a poll failed");
      return;
    }
    pty.push_back(Milliseconds(between - start));
    tcp.push_back(Milliseconds(end - between));
  }
  const double ptyMs = Median(pty);
  const double tcpMs = Median(tcp);
  bench.counters["pty_ms"] = ptyMs;
  bench.counters["tcp_ms"] = tcpMs;
  bench.counters["ratio"] = tcpMs / ptyMs;
  bench.counters["target_ratio_max"] = 1.02;
}
BENCHMARK(BM_PollCycleOverTcpBesidePty)
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two stations polled from one process, each through its own device server and thread, as
// two tarvix-cli records are: the cycle of one while the other polls, then after the other's
// server is gone and its polls fail. A cut station must cost the other nothing.
void BM_CycleOfOneHubWhenAnotherIsCut(benchmark::State& bench) {
  constexpr uint32_t kBaud = 38400;
  struct Station {
    sim::HubSimulator hub{{.baud = kBaud, .pace = true}};
    std::unique_ptr<testing::TcpRelay> server;
    SharedPort link;
    bool Open(std::string* error) {
      if (!hub.Start(error)) return false;
      server = std::make_unique<testing::TcpRelay>(testing::TcpRelay::Options{hub.SlavePath()});
      if (!server->Start(error)) return false;
      link.port = OpenHubLink(server->Name(), kBaud, kNoParity, kTwoStopBits, 0ms);
      return link.port->IsConnected();
    }
  };
  Station measured;
  Station other;
  std::string error;
  if (!measured.Open(&error) || !other.Open(&error)) {
    bench.SkipWithError(error.empty() ? "a station did not connect" : error.c_str());
    return;
  }
  std::atomic<bool> stop{false};
  std::thread otherPolls([&] {
    ChannelTable values;
    while (!stop.load()) {
      if (PollAllChannels(other.link, 128, 0.001f, values).outcome != Outcome::kTimeout) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the acquisition's rest
      }
    }
  });
  ChannelTable values;
  std::vector<double> withOther;
  std::vector<double> otherCut;
  bool failed = false;
  for (auto _ : bench) {
    auto& into = withOther.size() < 20 ? withOther : otherCut;
    if (withOther.size() == 20 && otherCut.empty()) other.server.reset();
    const auto start = Clock::now();
    failed =
        failed || PollAllChannels(measured.link, 128, 0.001f, values).outcome != Outcome::kGood;
    into.push_back(Milliseconds(Clock::now() - start));
  }
  stop = true;
  otherPolls.join();
  if (failed) {
    bench.SkipWithError("a poll of the measured station failed");
    return;
  }
  bench.counters["cycle_ms_other_polling"] = Median(withOther);
  bench.counters["cycle_ms_other_cut"] = Median(otherCut);
  bench.counters["ratio"] = Median(otherCut) / Median(withOther);
  bench.counters["target_ratio_max"] = 1.02;
}
BENCHMARK(BM_CycleOfOneHubWhenAnotherIsCut)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvix
