// The Windows window (tarvix.exe) under wine, started as a user starts it: start-up to the
// window shown and pictured, its memory once running, and its CPU while it polls the paced
// simulator through a COM port that wine maps to the simulator's pseudo-terminal.
//
//   TARVIX_WINDOWS_EXE=build-win/win32/tarvix.exe WINEPREFIX=$PWD/build-win/wine DISPLAY=:N
//   build/bench/tarvix_wine_bench
//
// Without TARVIX_WINDOWS_EXE, WINEPREFIX or DISPLAY the figures are skipped. Only the program's
// own process is measured; the wine server's share is not in these figures.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kPollingCpuTarget = 2.0;  // percent of one core
const std::string kPicture = "tarvix-wine-bench-" + std::to_string(getpid()) + ".png";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool Configured(benchmark::State& bench) {
  if (Environment("TARVIX_WINDOWS_EXE").empty() || Environment("WINEPREFIX").empty() ||
      Environment("DISPLAY").empty()) {
    bench.SkipWithError("set TARVIX_WINDOWS_EXE, WINEPREFIX and DISPLAY");
    return false;
  }
  return true;
}

// Starts `args` with its standard output into `out` (or inherited when -1).
pid_t Spawn(std::vector<std::string> args, int out = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (out >= 0) dup2(out, STDOUT_FILENO);
    setenv("WINEDEBUG", "-all", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The window in Chinese with its defaults, as an operator meets it and the same at every run:
// neither wine's language nor a settings file kept by an earlier start chooses its texts.
std::vector<std::string> Window(std::vector<std::string> options) {
  std::vector<std::string> args = {"wine", Environment("TARVIX_WINDOWS_EXE"), "--defaults",
                                   "--lang", "zh"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// User and system CPU of a process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

bool EndedWell(pid_t pid, rusage* usage) {
  int status = 0;
  wait4(pid, &status, 0, usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_WineWindowStartup(benchmark::State& bench) {
  if (!Configured(bench)) return;
  double peak = 0;
  for (auto _ : bench) {
    const auto start = Clock::now();
    rusage usage{};
    if (!EndedWell(Spawn(Window({"--screenshot", kPicture})), &usage)) {
      bench.SkipWithError("tarvix.exe failed");
      return;
    }
    bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    peak = std::max(peak, static_cast<double>(usage.ru_maxrss) / 1024.0);
  }
  std::filesystem::remove(kPicture);
  bench.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_WineWindowStartup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WineWindowPollingCpu(benchmark::State& bench) {
  if (!Configured(bench)) return;
  // The simulator on a pseudo-terminal, as COM9 of the wine prefix.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return bench.SkipWithError("no pipe");
  const pid_t hub = Spawn({TARVIX_HUBSIM, "--pace"}, pipeEnds[1]);
  close(pipeEnds[1]);
  std::string slave;
  for (char c; read(pipeEnds[0], &c, 1) == 1 && c != ' ' && c != '\n';) slave += c;
  close(pipeEnds[0]);
  const std::filesystem::path com = Environment("WINEPREFIX") + "/dosdevices/com9";
  std::filesystem::remove(com);
  std::filesystem::create_symlink(slave, com);

  double cpuPercent = 0, rss = 0;
  bool ok = true;
  for (auto _ : bench) {
    // Connected after the port's two-second settle; measured from 4 s to 10 s; pictured at 12 s,
    // which ends it.
    const pid_t window = Spawn(
        Window({"--port", "COM9", "--connect", "--screenshot", kPicture, "--after", "12000"}));
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + 4s);
    const double cpuBefore = CpuSeconds(window);
    const auto measured = Clock::now();
    std::this_thread::sleep_until(start + 10s);
    const double cpu = CpuSeconds(window) - cpuBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - measured).count();
    rss = ResidentMiB(window);
    cpuPercent = 100.0 * cpu / seconds;
    rusage usage{};
    ok = EndedWell(window, &usage);
  }
  std::filesystem::remove(com);
  std::filesystem::remove(kPicture);
  kill(hub, SIGTERM);
  waitpid(hub, nullptr, 0);
  if (!ok) return bench.SkipWithError("tarvix.exe failed");
  bench.counters["cpu_percent"] = cpuPercent;
  bench.counters["cpu_target_percent"] = kPollingCpuTarget;
  bench.counters["rss_mb"] = rss;
  bench.counters["within_target"] = cpuPercent < kPollingCpuTarget ? 1 : 0;
}
BENCHMARK(BM_WineWindowPollingCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
