// A good poll against a hub that answers at real line speed, beside a plain poller on the same
// simulator in the same run.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hub/serial_port_internal.h"
#include "hub/transactions.h"
#include "sim/hub_simulator.h"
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

}  // namespace
}  // namespace tarvix
