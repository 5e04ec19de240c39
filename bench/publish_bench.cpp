// What publishing adds to a poll: the CPU of each message (formatting and hand-over on the
// acquisition thread, the MQTT client on the publisher's thread), and the longest a poll's
// hand-over takes while the broker is away. The broker is a mosquitto of the benchmark's own
// on a free loopback port.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "publish/publishing_reports.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A poll every 73 ms: a 245-byte reply and its 8-byte request at 38400 baud, 11 bits each.
constexpr double kPollCycleMs = 73.0;

class NoReports final : public WorkerReports {
 public:
  void CycleCompleted(const PollCycle&) override {}
  void RecordingFailed(const std::string&) override {}
};

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// mosquitto on a loopback port, stopped by its own process id.
class Broker {
 public:
  Broker() : port_(FreeLoopbackPort()) {
    config_ = "/tmp/tarvix-bench-mosquitto-" + std::to_string(getpid()) + ".conf";
    std::ofstream(config_) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
    pid_ = fork();
    if (pid_ == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execl(MOSQUITTO_BROKER, MOSQUITTO_BROKER, "-c", config_.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Broker() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    unlink(config_.c_str());
  }
  int Port() const { return port_; }

 private:
  int port_;
  std::string config_;
  pid_t pid_ = -1;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

PollCycle GoodPoll() {
  PollCycle cycle;
  cycle.readings.outcome = Outcome::kGood;
  cycle.readings.channels = kChannelCount;
  for (int i = 0; i < kChannelCount; ++i) {
    cycle.readings.values[static_cast<std::size_t>(i)] = -8.037f + 0.291f * static_cast<float>(i);
  }
  cycle.shown = true;
  return cycle;
}

bool WaitOnline(const publish::Publisher& publisher) {
  const auto end = Clock::now() + 10s;
  while (publisher.Status().state != publish::BrokerState::kOnline) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The process's CPU per poll published beyond the same polls unpublished, while polls come
// every millisecond, as a share of a core at the hub's real pace (a poll every 73 ms).
void BM_PublishEachPoll(benchmark::State& state) {
  Broker broker;
  publish::PublisherOptions options;
  options.broker = {"127.0.0.1", broker.Port()};
  options.prefix = "tarvix/bench";
  publish::Publisher publisher(options);
  if (!WaitOnline(publisher)) {
    state.SkipWithError("the broker did not take the connection");
    return;
  }
  NoReports inner;
  SharedLimits limits;
  publish::PublishingReports publishing(inner, publisher, limits);
  const PollCycle cycle = GoodPoll();
  constexpr int kPolls = 2000;
  // The same loop of polls handed to no publisher: what the pauses themselves cost.
  const auto loopCpu = [&](WorkerReports& displays) {
    const double before = ProcessCpuSeconds();
    for (int i = 0; i < kPolls; ++i) {
      displays.CycleCompleted(cycle);
      std::this_thread::sleep_for(1ms);
    }
    return ProcessCpuSeconds() - before;
  };
  double cpu = 0;
  for (auto _ : state) cpu += loopCpu(publishing) - loopCpu(inner);
  publisher.Stop();
  const double polls = static_cast<double>(state.iterations()) * kPolls;
  const double usPerPoll = std::max(cpu, 0.0) / polls * 1e6;
  state.counters["cpu_us_per_poll"] = usPerPoll;
  state.counters["core_percent_at_38400"] = usPerPoll / (kPollCycleMs * 1000.0) * 100.0;
  state.counters["dropped"] = static_cast<double>(publisher.Status().dropped);
  state.SetLabel("target: core_percent_at_38400 < 0.1");
}
BENCHMARK(BM_PublishEachPoll)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The longest hand-over of a poll to the publisher: with the broker online, and with nothing
// listening while the publisher keeps trying to connect.
void BM_PublishHandOverDuringOutage(benchmark::State& state) {
  const bool away = state.range(0) == 1;
  std::optional<Broker> broker;
  const int port = away ? FreeLoopbackPort() : (broker.emplace(), broker->Port());
  publish::PublisherOptions options;
  options.broker = {"127.0.0.1", port};
  options.prefix = "tarvix/bench";
  publish::Publisher publisher(options);
  if (!away && !WaitOnline(publisher)) {
    state.SkipWithError("the broker did not take the connection");
    return;
  }
  NoReports inner;
  SharedLimits limits;
  publish::PublishingReports publishing(inner, publisher, limits);
  const PollCycle cycle = GoodPoll();
  Clock::duration longest{};
  for (auto _ : state) {
    // Long enough for several reconnection attempts (0, 0.25, 0.75 and 1.75 s).
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
      const auto start = Clock::now();
      publishing.CycleCompleted(cycle);
      longest = std::max(longest, Clock::now() - start);
      std::this_thread::sleep_for(1ms);
    }
  }
  const publish::PublisherStatus status = publisher.Status();
  state.counters["longest_us"] = std::chrono::duration<double, std::micro>(longest).count();
  state.counters["attempts"] = static_cast<double>(status.attempts);
  state.SetLabel(away ? "broker away; target: longest_us as with the broker online"
                      : "broker online");
}
BENCHMARK(BM_PublishHandOverDuringOutage)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarvix
