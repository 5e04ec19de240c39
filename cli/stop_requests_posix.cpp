// Stop requests on POSIX: SIGINT, SIGTERM and SIGHUP (the terminal closed) set a flag and ring a
// self-pipe; Wake sets its own flag and rings the same pipe. No signal is ever sent to the process,
// so a thread that has signals unblocked cannot be ended by a wake-up.
//
// The stop signals stay blocked outside Wait, which unblocks them only for the length of its
// ppoll: a stop that comes between two waits is kept pending for the next one, and the worker
// threads' system calls are never cut short by it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "cli/stop_requests.h"
#include "cli/wait_deadline.h"

namespace tarvix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The signal handler reaches only these, so they are process-wide and lock-free.
std::atomic<int> doorbellRead{-1};
std::atomic<int> doorbellWrite{-1};
std::atomic<bool> interrupted{false};
std::atomic<bool> woken{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kStopSignals)]{};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// A full pipe already holds a ring, so a failed write loses nothing.
void Ring() {
  const char ring = 0;
  [[maybe_unused]] const ssize_t wrote = ::write(doorbellWrite.load(), &ring, 1);
}

void OnStopSignal(int) {
  const int saved = errno;
  interrupted.store(true);
  Ring();
  errno = saved;
}

void Drain() {
  char rings[64];
  while (::read(doorbellRead.load(), rings, sizeof rings) > 0) {
  }
}

int NonBlockingCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  return ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

timespec Until(Clock::time_point deadline) {
  const auto left = std::max<Clock::duration>(deadline - Clock::now(), {});
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A standard stream the caller closed (`<&-`) would hand its number to the first descriptor
// opened, this pipe: the key trigger would read the doorbell as its input and never see the
// input end, the output would go into the pipe. /dev/null, opened for reading only, takes its
// place: the input ends at once and a write fails as on the closed stream.
void HoldClosedStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, so this stream's: the ones below it are open by now.
    [[maybe_unused]] const int null = ::open("/dev/null", O_RDONLY);
  }
}

}  // namespace

StopRequests::StopRequests() {
  HoldClosedStandardStreams();
  int fds[2];
  if (::pipe(fds) == 0 && NonBlockingCloseOnExec(fds[0]) == 0 &&
      NonBlockingCloseOnExec(fds[1]) == 0) {
    doorbellRead.store(fds[0]);
    doorbellWrite.store(fds[1]);
  } else {
    // Without the pipe, stop signals still end a wait; wake-ups are seen at its time-out.
    std::perror("tarvix-cli: stop requests: no self-pipe");
  }
  interrupted.store(false);
  woken.store(false);

  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;  // should another thread take it, its calls carry on
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &action, &previousActions[i]);
  }
}

// The signals stay blocked: a stop that comes after the last wait is left pending and does
// not cut short the command's summary.
StopRequests::~StopRequests() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &previousActions[i], nullptr);
  }
  for (auto* fd : {&doorbellWrite, &doorbellRead}) {
    if (const int was = fd->exchange(-1); was >= 0) ::close(was);
  }
}

StopRequests::Event StopRequests::Wait(std::chrono::nanoseconds timeout) {
  const auto deadline = DeadlineAfter(timeout);
  sigset_t open;
  pthread_sigmask(SIG_BLOCK, nullptr, &open);
  for (const int signal : kStopSignals) sigdelset(&open, signal);
  pollfd doorbell{doorbellRead.load(), POLLIN, 0};  // ignored by ppoll when there is no pipe
  bool timeUp = false;
  for (;;) {
    // Drained before the flags are read: a request that comes later rings again.
    Drain();
    if (interrupted.exchange(false)) return Event::kInterrupt;
    if (woken.exchange(false)) return Event::kWake;
    if (timeUp) return Event::kTimeout;
    // A stop signal that came while it was blocked is only taken inside ppoll, so a wait whose
    // time is up still has one that does not wait.
    timeUp = Clock::now() >= deadline;
    const timespec left = Until(deadline);
    if (::ppoll(&doorbell, 1, &left, &open) < 0 && errno != EINTR) {
      std::perror("tarvix-cli: waiting for stop requests");
      return Event::kInterrupt;  // cannot wait any more: stop rather than run unstoppable
    }
  }
}

void StopRequests::Wake() {
  woken.store(true);
  Ring();
}

}  // namespace tarvix::cli
