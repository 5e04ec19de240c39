// Start-up to the window shown, and peak memory, of the real window beside a bare Qt program
// with one chart, both run as a user would start them (offscreen platform).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds = 0;
  double peakMegabytes = 0;
  bool ok = false;
};

Run Launch(std::vector<std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void Measure(benchmark::State& bench, const std::vector<std::string>& args) {
  double peak = 0;
  for (auto _ : bench) {
    const Run run = Launch(args);
    if (!run.ok) {
      bench.SkipWithError("the program failed");
      return;
    }
    bench.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakMegabytes);
  }
  bench.counters["peak_rss_mb"] = peak;
}

const std::string kPicture = "/tmp/tarvix-startup-bench-" + std::to_string(getpid()) + ".png";

void BM_WindowStartup(benchmark::State& bench) {
  Measure(bench, {TARVIX_WINDOW_PATH, "--screenshot", kPicture});
}
BENCHMARK(BM_WindowStartup)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MinimalChartStartup(benchmark::State& bench) {
  Measure(bench, {TARVIX_MINIMAL_CHART_PATH, kPicture});
}
BENCHMARK(BM_MinimalChartStartup)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
