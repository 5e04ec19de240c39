#include "monitor/recorder.h"

#include <charconv>
#include <ctime>
#include <optional>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "monitor/text_format.h"

namespace tarvix {
namespace {

const auto kProgramStart = std::chrono::steady_clock::now();

void AppendInt(std::string& out, int value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

RecordToggle Begin(MonitorState& state, const RecordFile::Result& created) {
  if (!created.ok) return {false, {}, created.error};
  state.SetRecording(true);
  return {true, created.name, {}};
}

// Linux lets a sleeping thread wake up to 50 us late by default, a twentieth of the shortest
// interval; the record thread asks for none. A refusal leaves rows a little late, never wrong.
void UseExactWakeUps() {
#ifdef __linux__
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace

int64_t MillisecondsSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               kProgramStart)
      .count();
}

bool HasLimits(float upper, float lower) {
  return upper != 0.0f || lower != 0.0f;
}

bool IsWithinLimits(float value, float upper, float lower) {
  if (!HasLimits(upper, lower)) return true;
  return lower < value && value < upper;
}

std::string FormatRecordRow(const std::tm& now, const Readings& readings,
                            const LimitTable& limits) {
  std::string row;
  row.reserve(32 + kChannelCount * 16);
  AppendInt(row, now.tm_year + 1900);
  row += '/';
  AppendInt(row, now.tm_mon + 1);
  row += '/';
  AppendInt(row, now.tm_mday);
  row += ' ';
  AppendInt(row, now.tm_hour);
  row += ':';
  AppendInt(row, now.tm_min);
  row += ':';
  AppendInt(row, now.tm_sec);
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    row += ',';
    if (!readings.IsReading(static_cast<int>(i))) {
      AppendFixed6(row, kFailureMark);
      row += ",ng";
      continue;
    }
    // The verdict judges the very value the row shows.
    const float value = readings.values[i];
    AppendFixed6(row, value);
    row += IsWithinLimits(value, limits[i].upper, limits[i].lower) ? ",ok" : ",ng";
  }
  row += "\r\n";
  return row;
}

RecordToggle ToggleRecording(MonitorState& state, const std::string& directory) {
  if (state.recording.load(std::memory_order_acquire)) {
    state.SetRecording(false);
    const auto closed = state.recordFile.Close();  // after the row in progress, if any
    return {false, closed.name, closed.error};
  }
  return Begin(state,
               state.recordFile.CreateUnique(directory, std::to_string(MillisecondsSinceStart())));
}

RecordToggle StartRecordingTo(MonitorState& state, const std::string& path) {
  if (state.recording.load(std::memory_order_acquire)) return {true, state.recordFile.Name(), {}};
  return Begin(state, state.recordFile.CreateExact(path));
}

void RecordLoop(MonitorState& state, WorkerReports& reports) {
  UseExactWakeUps();
  // Rows keep to a schedule, each due an interval after the one before, so the time a row
  // takes does not stretch the interval. A schedule starts at the end of a record's first row.
  // A row that ends a whole interval or more after it was due (the disk stalled, the record
  // was stopped and started again) starts the schedule afresh from its end: the rows missed
  // meanwhile are dropped, never written in a burst to catch up. A row less late than that is
  // made up for by the next coming that much sooner.
  std::chrono::steady_clock::time_point rowDue;
  bool scheduled = false;
  // Started by the first row: a window that never records has no thread for it.
  std::optional<RecordSyncer> syncer;
  for (;;) {
    if (!state.recording.load(std::memory_order_acquire)) scheduled = false;
    if (!state.WaitForRecording()) return;
    const auto written = state.recordFile.WriteRow(
        FormatRecordRow(LocalNow(), state.LatestReadings(), state.limits.Table()));
    if (!written.ok) {
      // Stopped by the UI between the wait and the row: nothing to report.
      if (!state.recording.load(std::memory_order_acquire)) continue;
      state.SetRecording(false);
      reports.RecordingFailed(written.error);
      continue;
    }
    reports.RowWritten();
    if (!syncer) syncer.emplace(state.recordFile);
    syncer->RowWritten();
    const auto rowEnded = std::chrono::steady_clock::now();
    if (!scheduled ||
        rowEnded - rowDue >= std::chrono::milliseconds(state.recordIntervalMs.load())) {
      rowDue = rowEnded;
    }
    scheduled = true;
    if (!state.WaitRecordInterval(rowDue)) return;
  }
}

}  // namespace tarvix
