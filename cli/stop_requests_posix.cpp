// Stop requests as signals: SIGINT and SIGTERM stop, SIGUSR1 wakes. All three are blocked, so
// only sigtimedwait on the main thread ever sees them.
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "cli/stop_requests.h"

namespace tarvix::cli {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

StopRequests::StopRequests() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The signals stay blocked: a late wake-up must not end the process.
StopRequests::~StopRequests() = default;

StopRequests::Event StopRequests::Wait(std::chrono::nanoseconds timeout) {
  const sigset_t signals = StopSignals();
  const auto ns = std::max<long long>(timeout.count(), 0);
  const timespec limit{static_cast<time_t>(ns / 1'000'000'000),
                       static_cast<long>(ns % 1'000'000'000)};
  switch (sigtimedwait(&signals, nullptr, &limit)) {
    case SIGINT:
    case SIGTERM:
      return Event::kInterrupt;
    case SIGUSR1:
      return Event::kWake;
    default:
      return Event::kTimeout;  // the time is up, or another signal's handler ran
  }
}

void StopRequests::Wake() {
  kill(getpid(), SIGUSR1);
}

}  // namespace tarvix::cli
