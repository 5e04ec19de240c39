// How long a command waits for the port while the hub times out back to back: the UI thread's
// wait for the port lock, and the command-line tool's stop at Ctrl-C during such a record.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hub/serial_port.h"
#include "monitor/monitor_state.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class NoReports final : public WorkerReports {
 public:
  void CycleCompleted(const PollCycle&) override {}
  void RecordingFailed(const std::string&) override {}
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Report(benchmark::State& bench, std::vector<double> waits) {
  std::sort(waits.begin(), waits.end());
  bench.counters["longest_wait_ms"] = waits.back();
  bench.counters["median_wait_ms"] = waits[waits.size() / 2];
  // One poll's budget: a silent hub ends a poll once the header's budget has run out.
  bench.counters["target_ms"] = std::chrono::duration<double, std::milli>(kHeaderBudget).count();
}

// A hub that takes every request and answers none, at the pace of a real line.
bool StartSilent(sim::HubSimulator& hub, benchmark::State& bench) {
  std::string error;
  if (!hub.Start(&error)) {
    bench.SkipWithError(error.c_str());
    return false;
  }
  hub.SetSilent(true);
  return true;
}

// The acquisition thread polls a silent hub; the port lock is asked for at random moments.
void BM_UiWaitForPortWhileTimingOut(benchmark::State& bench) {
  sim::HubSimulator hub({.pace = true});
  if (!StartSilent(hub, bench)) return;
  NoReports reports;
  MonitorState state;
  state.port.port =
      std::make_unique<SerialPort>(hub.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
  state.busAddress = 128;
  state.Start(reports);
  state.SetPollingEnabled(true);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pause(0, 150);
  std::vector<double> waits;
  for (auto _ : bench) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto asked = Clock::now();
    std::lock_guard lock(state.port.lock);
    waits.push_back(Ms(Clock::now() - asked));
  }
  state.Shutdown();
  Report(bench, waits);
}
BENCHMARK(BM_UiWaitForPortWhileTimingOut)->Iterations(100)->Unit(benchmark::kMillisecond);

// tarvix-cli record against a silent hub, stopped by SIGINT at a random moment: from the signal
// to the tool's exit.
void BM_CliStopWhileTimingOut(benchmark::State& bench) {
  sim::HubSimulator hub({.pace = true});
  if (!StartSilent(hub, bench)) return;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvix-bench-stop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pause(0, 150);
  std::vector<double> waits;
  int run = 0;
  for (auto _ : bench) {
    const std::string out = (dir / (std::to_string(++run) + ".csv")).string();
    const uint64_t before = hub.Stats().requests;
    const pid_t pid = fork();
    if (pid == 0) {
      const int devNull = ::open("/dev/null", O_WRONLY);
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      execl(TARVIX_CLI_PATH, TARVIX_CLI_PATH, "record", "--port", hub.SlavePath().c_str(),
            "--settle-ms", "0", "--interval", "100", "--out", out.c_str(), nullptr);
      _exit(127);
    }
    // Past the polls before recording, so the record loop's own waits are measured.
    hub.WaitForRequests(before + 25, 30s);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto signalled = Clock::now();
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    waits.push_back(Ms(Clock::now() - signalled));
  }
  std::filesystem::remove_all(dir);
  Report(bench, waits);
}
BENCHMARK(BM_CliStopWhileTimingOut)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvix
