// Standard error of a long-running command: one progress line rewritten in place, notes on
// lines of their own, and a lost port tried again while the command runs on.
#pragma once

#include <chrono>
#include <string>

#include "cli/commands.h"
#include "monitor/monitor_state.h"

namespace tarvix::cli {

class ProgressLines {
 public:
  void Note(const std::string& text);
  // "rows 12  polls good 40  failed 0", without the rows when `rows` is negative, the broker's
  // counts after it unless empty.
  void Counts(long long rows, const PollCounters& counters, const std::string& broker);
  void End();

 private:
  bool midLine_ = false;
};

// A lost device (an unplugged adapter, a cut connection) is tried again after a pause that
// grows from a second to kLongestReopenPause while it stays away; polls go on meanwhile, and
// fail.
inline constexpr std::chrono::seconds kFirstReopenPause{1};
inline constexpr std::chrono::seconds kLongestReopenPause{4};

class Reopening {
 public:
  // Main thread, between its waits. Puts a port that opened again into `state`, noting both
  // the loss and the return. The event that ended the settle of a reopened port, or kTimeout.
  StopRequests::Event IfLost(MonitorState& state, const HubFlags& flags, StopRequests& stop,
                             ProgressLines& lines);

 private:
  std::chrono::seconds pause_ = kFirstReopenPause;
  std::chrono::steady_clock::time_point nextTry_{};
};

}  // namespace tarvix::cli
