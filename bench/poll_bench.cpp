// A good poll against a hub that answers at real line speed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "hub/transactions.h"
#include "sim/hub_simulator.h"
#include "worker_cpu.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;

// Request and a 240-byte reply.
double WireLimitMs(uint32_t baud) {
  const auto wire = WireTime(kFrameSize + kReadAllHeaderSize + 240 + kCrcSize, baud);
  return std::chrono::duration<double, std::milli>(wire).count();
}

void BM_PacedPoll(benchmark::State& bench) {
  const auto baud = static_cast<uint32_t>(bench.range(0));
  sim::HubSimulator hub({.baud = baud, .pace = true});
  std::string error;
  if (!hub.Start(&error)) {
    bench.SkipWithError(error.c_str());
    return;
  }
  SharedPort link;
  const LineSettings line = ParityForSelection(0);
  link.port = std::make_unique<SerialPort>(hub.SlavePath(), baud, line.parity, line.stopBits, 0ms);
  ChannelTable values;
  int failed = 0;
  const auto cpuStart = bench::CurrentThreadCpuTime();
  for (auto _ : bench) {
    if (PollAllChannels(link, 128, 0.001f, values).outcome != Outcome::kGood) ++failed;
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
  hub.Stop();
}
BENCHMARK(BM_PacedPoll)->Arg(38400)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace tarvix
