#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/commands.h"
#include "cli/wait_deadline.h"
#include "monitor/monitor_state.h"

namespace tarvix::cli {

float ScaleFor(const std::string& precision) {
  return precision == "0.0001" ? kFineScale : kDefaultScale;
}

namespace {

// A connect waits up to its time-out: it runs on a thread of its own while the main thread
// waits for a stop, which ends it at once. Null when a stop came first.
std::unique_ptr<HubLink> ConnectUnlessStopped(const HubFlags& flags, StopRequests& stop) {
  OpenAbort abort;
  std::unique_ptr<HubLink> port;
  std::atomic<bool> done{false};
  std::thread attempt([&] {
    port = OpenHubPortQuietly(flags, &abort);
    done = true;
    stop.Wake();
  });
  // Ends on the attempt's own wake, so that none is left over for a later wait.
  StopRequests::Event event = StopRequests::Event::kTimeout;
  do {
    event = stop.Wait(kLongestWait);
  } while (event != StopRequests::Event::kInterrupt &&
           !(event == StopRequests::Event::kWake && done));
  if (event == StopRequests::Event::kInterrupt) abort.Abort();
  attempt.join();
  if (event == StopRequests::Event::kInterrupt) port.reset();
  return port;
}

}  // namespace

std::unique_ptr<HubLink> OpenHubPort(const HubFlags& flags, StopRequests& stop, bool& stopped) {
  stopped = false;
  if (!portName.Set(flags.port)) {
    std::fprintf(stderr, "tarvix-cli: port name must be 1 to %zu characters\n",
                 PortName::kCapacity - 1);
    return nullptr;
  }
  // A serial port opens without a wait of its own.
  auto port = IsNetworkPortName(flags.port) ? ConnectUnlessStopped(flags, stop)
                                            : OpenHubPortQuietly(flags, nullptr);
  if (!port) {
    stopped = true;
    return nullptr;
  }
  if (!port->IsConnected()) {
    // On a line of its own after a serial port's diagnostic, which may end without a line end.
    std::fprintf(stderr, "%starvix-cli: %s\n", port->IsNetwork() ? "" : "\n",
                 OpenFailureText(flags, *port).c_str());
    return nullptr;
  }
  return port;
}

std::unique_ptr<HubLink> OpenHubPortQuietly(const HubFlags& flags, const OpenAbort* abort) {
  const LineSettings line = ParityForSelection(ParityCodeNamed(flags.parity).value_or(kNoParity));
  // The settle is waited by the caller, where a stop request can end it.
  return OpenHubLink(flags.port, static_cast<uint32_t>(flags.baud), line.parity, line.stopBits,
                     std::chrono::milliseconds(0), abort);
}

std::string OpenFailureText(const HubFlags& flags, const HubLink& port) {
  return "cannot open " + flags.port + ": " + std::string(DescribeOpenError(port.OpenFailure()));
}

StopRequests::Event SettleAfterOpen(const HubFlags& flags, StopRequests& stop) {
  // A network port opens no line: the device server's has long been at rest.
  if (IsNetworkPortName(flags.port)) return StopRequests::Event::kTimeout;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(flags.settleMs);
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    if (const auto event = stop.Wait(end - now); event != StopRequests::Event::kTimeout) {
      return event;
    }
  }
  return StopRequests::Event::kTimeout;
}

std::unique_ptr<HubLink> OpenSettledPort(const HubFlags& flags, StopRequests& stop, int& status) {
  bool stopped = false;
  auto port = OpenHubPort(flags, stop, stopped);
  if (!port && !stopped) {
    status = kExitFailed;
    return nullptr;
  }
  if (stopped || SettleAfterOpen(flags, stop) != StopRequests::Event::kTimeout) {
    std::fprintf(stderr, "tarvix-cli: stopped\n");
    status = kExitStopped;
    return nullptr;
  }
  status = kExitOk;
  return port;
}

void PrintPollCounts(const OutcomeCounts<std::atomic<uint64_t>>& c) {
  std::printf("polls=%llu good=%llu timeouts=%llu crc_errors=%llu other_errors=%llu",
              static_cast<unsigned long long>(c.Total()),
              static_cast<unsigned long long>(c.good.load()),
              static_cast<unsigned long long>(c.timeouts.load()),
              static_cast<unsigned long long>(c.crcErrors.load()),
              static_cast<unsigned long long>(c.otherFailures.load()));
}

std::string FailureWords(Outcome outcome, const HubLink& port, const HubFlags& flags) {
  if (!port.IsConnected()) return "port " + flags.port + " lost";
  return std::string(DescribeOutcome(outcome));
}

bool WroteStandardOutput(const char* what) {
  // A write that failed before the flush leaves only the stream's error mark.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int error = errno;
  std::fprintf(stderr, "tarvix-cli: cannot write %s to standard output%s%s\n", what,
               error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
  return false;
}

std::string DescribeSettings(const HubFlags& flags) {
  return std::to_string(flags.baud) + " baud, parity " + flags.parity + ", address " +
         std::to_string(flags.address);
}

}  // namespace tarvix::cli
