// What the workers report to whoever shows the readings: the window, the command-line tool or
// a test. Called on the worker threads; an implementation must not wait for its UI thread, so
// that the shutdown can join the workers at any moment.
#pragma once

#include <chrono>
#include <string>

#include "monitor/readings.h"

namespace tarvix {

// One poll, whatever its outcome, with everything a display needs of it.
struct PollCycle {
  Readings readings;
  // Good: the displays show this cycle and `sample` joins the trend. Otherwise they keep what
  // they showed.
  bool shown = false;
  int selectedChannel = 0;  // index 0 to 59, read once for this cycle
  float sample = 0.0f;      // readings.values[selectedChannel]
  std::chrono::steady_clock::time_point started{};

  // The sample joins the trend only as a reading: a shown cycle whose reply did not carry the
  // selected channel has none.
  bool HasTrendSample() const { return shown && readings.IsReading(selectedChannel); }
};

class WorkerReports {
 public:
  virtual ~WorkerReports() = default;

  virtual void CycleCompleted(const PollCycle& cycle) = 0;
  // The record file failed and recording has ended; every complete row is in the file.
  virtual void RecordingFailed(const std::string& message) = 0;
  // After each row written to the record file.
  virtual void RowWritten() {}
};

}  // namespace tarvix
