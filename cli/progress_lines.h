// Standard error of a long-running command: one progress line rewritten in place, notes on
// lines of their own, and a lost port tried again while the command runs on.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "monitor/monitor_state.h"
#include "monitor/reopen_pause.h"

namespace tarvix::cli {

class ProgressLines {
 public:
  void Note(const std::string& text);
  // "rows 12  polls good 40  failed 0", without the rows when `rows` is negative, the broker's
  // counts after it unless empty; rewritten in place, or a line of its own each while the
  // wire is traced.
  void Counts(long long rows, const PollCounters& counters, const std::string& broker);
  void End();

 private:
  bool midLine_ = false;
};

// A lost device (an unplugged adapter, a cut connection) is tried again after a ReopenPause;
// polls go on meanwhile, and fail.
// Each attempt runs on a thread of its own, so that the main thread keeps waiting on its stop
// requests while a connect waits out its time-out; a stop ends the attempt at once.
class Reopening {
 public:
  Reopening() = default;
  ~Reopening() { Abandon(); }
  Reopening(const Reopening&) = delete;
  Reopening& operator=(const Reopening&) = delete;

  // Main thread, between its waits: begins an attempt once the port is lost and the pause is
  // over, and puts the port of one that succeeded into `state`, after its settle; notes the
  // loss, the failure and the return. The event that ended the settle, or kTimeout.
  StopRequests::Event IfLost(MonitorState& state, const HubFlags& flags, StopRequests& stop,
                             ProgressLines& lines);
  // Ends an attempt under way at once and joins it. Before the command's end.
  void Abandon();

 private:
  ReopenPause pause_;
  OpenAbort abort_;
  std::mutex mutex_;
  std::unique_ptr<HubLink> opened_;  // the attempt's port, connected or not; under mutex_
  bool done_ = false;                // under mutex_
  std::thread attempt_;
};

}  // namespace tarvix::cli
