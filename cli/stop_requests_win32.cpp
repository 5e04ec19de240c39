// Stop requests on Windows: the console's Ctrl-C, Ctrl-Break and close events and the
// command's own wake-ups meet at one condition variable.
#include "hub/windows_api.h"

#include <condition_variable>
#include <mutex>

#include "cli/stop_requests.h"
#include "cli/wait_deadline.h"

namespace tarvix::cli {
namespace {

// The console handler is process-wide, so the state it reaches is too.
struct Pending {
  std::mutex mutex;
  std::condition_variable changed;
  bool interrupted = false;
  bool woken = false;
  bool finished = false;  // the command is done with its files
};

Pending& State() {
  static Pending pending;
  return pending;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  Pending& pending = State();
  std::unique_lock lock(pending.mutex);
  pending.interrupted = true;
  pending.changed.notify_all();
  // Windows ends the process as soon as the handler returns from a close event; the system
  // allows about five seconds, time enough to close the record file after its last row.
  if (event == CTRL_CLOSE_EVENT) {
    pending.changed.wait_for(lock, std::chrono::seconds(4), [&] { return pending.finished; });
  }
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
  Pending& pending = State();
  {
    std::lock_guard lock(pending.mutex);
    pending.interrupted = pending.woken = pending.finished = false;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequests::~StopRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  Pending& pending = State();
  {
    std::lock_guard lock(pending.mutex);
    pending.finished = true;
  }
  pending.changed.notify_all();
}

StopRequests::Event StopRequests::Wait(std::chrono::nanoseconds timeout) {
  Pending& pending = State();
  std::unique_lock lock(pending.mutex);
  pending.changed.wait_until(lock, DeadlineAfter(timeout),
                             [&] { return pending.interrupted || pending.woken; });
  if (pending.interrupted) {
    pending.interrupted = false;
    return Event::kInterrupt;
  }
  if (pending.woken) {
    pending.woken = false;
    return Event::kWake;
  }
  return Event::kTimeout;
}

void StopRequests::Wake() {
  Pending& pending = State();
  {
    std::lock_guard lock(pending.mutex);
    pending.woken = true;
  }
  pending.changed.notify_all();
}

}  // namespace tarvix::cli
