// Start-up to the window's first paint, and peak memory, of the real window beside a bare Qt
// program with one chart and one Chinese label, both run as a user would start them
// (offscreen platform): `--screenshot` grabs the window once it is shown, then exits.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

const std::string kPicture = "/tmp/tarvix-startup-bench-" + std::to_string(getpid()) + ".png";

// The window and the bare program started in turns, so that both meet the same machine; the
// figures are the medians and their ratios.
void BM_StartupOverBareQt(benchmark::State& bench) {
  const std::vector<std::string> window = {TARVIX_WINDOW_PATH, "--screenshot", kPicture};
  const std::vector<std::string> bare = {TARVIX_MINIMAL_CHART_PATH, kPicture};
  std::vector<double> windowMs, bareMs, windowMb, bareMb;
  for (auto _ : bench) {
    const Run tarvix = Launch(window);
    const Run reference = Launch(bare);
    if (!tarvix.ok || !reference.ok) {
      bench.SkipWithError(tarvix.ok ? "the bare program failed" : "the window failed");
      break;
    }
    windowMs.push_back(tarvix.seconds * 1000.0);
    bareMs.push_back(reference.seconds * 1000.0);
    windowMb.push_back(tarvix.peakMegabytes);
    bareMb.push_back(reference.peakMegabytes);
  }
  std::remove(kPicture.c_str());
  bench.counters["tarvix_ms"] = Median(windowMs);
  bench.counters["bare_qt_ms"] = Median(bareMs);
  bench.counters["startup_ratio"] = Median(windowMs) / Median(bareMs);
  bench.counters["startup_ratio_target_max"] = 1.3;
  bench.counters["tarvix_peak_mb"] = Median(windowMb);
  bench.counters["bare_qt_peak_mb"] = Median(bareMb);
  bench.counters["memory_ratio"] = Median(windowMb) / Median(bareMb);
  bench.counters["memory_ratio_target_max"] = 1.2;
}
BENCHMARK(BM_StartupOverBareQt)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
