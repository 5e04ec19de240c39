// The recorder: starting and stopping a record (UI thread) and the record thread's loop.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "hub/frames.h"
#include "monitor/limits.h"
#include "monitor/monitor_state.h"
#include "monitor/readings.h"
#include "monitor/worker_reports.h"

namespace tarvix {

// Milliseconds of real time since the program started.
int64_t MillisecondsSinceStart();

// Both limits exactly 0.0 mean that the channel has none.
bool HasLimits(float upper, float lower);
// ok when the channel has no limits; otherwise only for lower < value < upper.
bool IsWithinLimits(float value, float upper, float lower);

// One row: "%d/%d/%d %d:%d:%d", then ",%f,ok|ng" per channel, CR LF. A channel that the
// readings do not carry is written as the failure mark with ng.
std::string FormatRecordRow(const std::tm& now, const Readings& readings, const LimitTable& limits);

struct RecordToggle {
  bool recording = false;  // the state after the toggle
  std::string fileName;    // the file started, when one was
  std::string error;       // why recording did not start, or why its file may be incomplete
};

// Stops a record under way, or starts one in a new file named by MillisecondsSinceStart()
// in `directory` ("" for the working directory). A file that cannot be created leaves the
// recorder idle and says why.
RecordToggle ToggleRecording(MonitorState& state, const std::string& directory = "");
// Starts a record in exactly `path` (refused when it exists).
RecordToggle StartRecordingTo(MonitorState& state, const std::string& path);

// The record thread: one row per interval while recording, until quit.
void RecordLoop(MonitorState& state, WorkerReports& reports);

}  // namespace tarvix
