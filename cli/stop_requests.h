// How a long-running command learns that it should end: the operator's Ctrl-C, a request to
// terminate from outside or the hang-up of its terminal, or a wake-up from one of the
// command's own threads.
//
// Construct it on the main thread before any worker thread starts and before anything is
// opened (on POSIX the stop signals are then blocked in every thread and taken only during
// Wait, and a standard stream that was closed is held on /dev/null, so that no descriptor the
// command opens takes its number); one at a time in a process, as the stop signals are
// process-wide. Wait is for the main thread; Wake may be called from any thread and sends no
// signal. A Wake or a stop that comes while nobody waits is kept for the next Wait, and several
// Wakes before one Wait count as one.
#pragma once

#include <chrono>

namespace tarvix::cli {

class StopRequests {
 public:
  enum class Event { kTimeout, kInterrupt, kWake };

  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Returns at the first stop or Wake, or kTimeout once `timeout` has passed (at once for
  // zero or less; a wait over a year ends after a year).
  Event Wait(std::chrono::nanoseconds timeout);
  void Wake();
};

}  // namespace tarvix::cli
