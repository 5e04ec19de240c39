// What the workers report to whoever shows the readings: the window, the command-line tool or
// a test. Called on the worker threads; an implementation must not wait for its UI thread, so
// that the shutdown can join the workers at any moment.
#pragma once

#include <chrono>
#include <string>

#include "hub/transactions.h"

namespace tarvix {

class Displays {
 public:
  virtual ~Displays() = default;

  // Large display text: the selected channel's sample as "%f".
  virtual void ShowLargeValue(const std::string& text) = 0;
  // page 0 to 5, channel 1 to 60.
  virtual void ShowChannelValue(int page, int channel, float value) = 0;
  virtual void PushTrendSample(float sample) = 0;
  // The record file failed and recording has ended; every complete row is in the file.
  virtual void RecordingFailed(const std::string& message) = 0;
  // After each poll, with the time it started; for counters and cycle statistics.
  virtual void PollCompleted(PollOutcome /*outcome*/,
                             std::chrono::steady_clock::time_point /*started*/) {}
  // After each row written to the record file.
  virtual void RowWritten() {}
};

}  // namespace tarvix
