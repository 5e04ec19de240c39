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
#include <fstream>
#include <string>
#include <utility>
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

// Width and height from a PNG's header, or 0 x 0.
std::pair<int, int> PictureSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  const auto at = [&](int i) {
    return (header[i] << 24) | (header[i + 1] << 16) | (header[i + 2] << 8) | header[i + 3];
  };
  return {at(16), at(20)};
}

// The window and the bare program started in turns, so that both meet the same machine; the
// figures are the medians and their ratios. The bare program's window takes the size of the
// real one's picture: saving it is part of both times.
void BM_StartupOverBareQt(benchmark::State& bench) {
  // The window as an operator meets it, in Chinese, and the same at every run: neither the
  // locale of the shell nor a settings file kept by an earlier start may choose its language
  // (English texts need fewer glyphs, and less memory, than Chinese ones).
  const std::vector<std::string> window = {
      TARVIX_WINDOW_PATH, "--defaults", "--lang", "zh", "--screenshot", kPicture,
  };
  if (!Launch(window).ok) {
    bench.SkipWithError("the window failed");
    return;
  }
  const auto [width, height] = PictureSize(kPicture);
  const std::vector<std::string> bare = {TARVIX_MINIMAL_CHART_PATH, kPicture, std::to_string(width),
                                         std::to_string(height)};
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
  bench.counters["window_width"] = width;
  bench.counters["window_height"] = height;
}
BENCHMARK(BM_StartupOverBareQt)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
