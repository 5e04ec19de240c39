// What reaches the record file from a real poll loop on the simulated hub: readings of the
// latest poll, or the failure mark with ng, never a value the hub did not send.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hub/serial_port.h"
#include "monitor/acquisition.h"
#include "monitor/recorder.h"
#include "monitor/text_format.h"
#include "record_rows.h"
#include "recording_reports.h"
#include "scratch_dir.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Compared as text, so the six decimals are part of the mark.
constexpr const char* kMark = "-999.000000";

struct Field {
  std::string value;
  std::string verdict;
};

// Splits a row into its value and verdict pairs, skipping the time before the first comma.
// "t,0.010000,ok,-999.000000,ng" gives {0.010000, ok} and {-999.000000, ng}. After the last
// verdict there is no comma: verdictEnd is npos, which takes the rest of the row and ends the
// loop. Expects each value to be followed by a verdict.
std::vector<Field> Fields(const std::string& row) {
  std::vector<Field> fields;
  std::size_t at = row.find(',');
  while (at != std::string::npos) {
    const std::size_t valueEnd = row.find(',', at + 1);
    const std::size_t verdictEnd = row.find(',', valueEnd + 1);
    fields.push_back(
        {row.substr(at + 1, valueEnd - at - 1),
         row.substr(valueEnd + 1, verdictEnd == std::string::npos ? std::string::npos
                                                                  : verdictEnd - valueEnd - 1)});
    at = verdictEnd;
  }
  return fields;
}

// StartHub gives channel c the count c * 10, and the state's scale starts at 0.001, so channel 7
// reads 70 * 0.001 and is recorded as 0.070000.
std::string ReadingOf(int channel) {
  return FormatFixed6(static_cast<float>(channel * 10) * 0.001f);
}

bool AllMarks(const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    if (f.value != kMark || f.verdict != "ng") return false;
  }
  return true;
}

// Channels 1 to `carried` hold their readings (ok without limits), the rest the mark.
bool Carries(const std::vector<Field>& fields, int carried) {
  for (int c = 1; c <= kChannelCount; ++c) {
    const Field& f = fields[static_cast<std::size_t>(c - 1)];
    const bool expected = c <= carried ? f.value == ReadingOf(c) && f.verdict == "ok"
                                       : f.value == kMark && f.verdict == "ng";
    if (!expected) return false;
  }
  return true;
}

// Joins a simulated hub, the state's workers and a record file. A test calls StartHub if it wants
// a link, then StartRecording, then switches polling on; Recorded ends the record and returns its
// rows for checking.
class RecordedReadings : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeScratchDir("tarvix-readings"); }
  void TearDown() override {
    // The workers stop first, so no poll or row is under way when the hub and the directory go. A
    // test that did not call StartHub has no simulator to stop.
    state_.Shutdown();
    if (sim_) sim_->Stop();
    fs::remove_all(dir_);
  }
  void StartHub(sim::HubOptions options = {}) {
    sim_ = std::make_unique<sim::HubSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, c * 10);
    // The port is put in place while no worker runs, which is why StartHub comes before
    // StartRecording.
    state_.port.port =
        std::make_unique<SerialPort>(sim_->SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
    ASSERT_TRUE(state_.port.port->IsConnected());
    state_.busAddress = 128;
    state_.link.Opened();
  }
  void StartRecording() {
    state_.Start(reports_);
    // A tenth of the default 200 ms, so that waiting for a few rows stays short.
    state_.SetRecordInterval(20);
    const RecordToggle started = ToggleRecording(state_, dir_.string());
    ASSERT_TRUE(started.recording) << started.error;
    file_ = started.fileName;
  }
  int Rows() {
    // The workers report rows while the test reads the count.
    std::lock_guard lock(reports_.mutex);
    return reports_.rows;
  }
  bool WaitRows(int rows) {
    return reports_.WaitFor([rows](auto& d) { return d.rows >= rows; });
  }
  template <typename Predicate>
  bool WaitCycle(Predicate done) {
    // Looks at the newest cycle only: a match that another poll has already followed does not
    // count.
    return reports_.WaitFor([&](auto& d) { return !d.cycles.empty() && done(d.cycles.back()); });
  }
  std::vector<std::vector<Field>> Recorded() {
    // The record is closed before it is read, so the last row is whole. The flag is checked first
    // because toggling an idle recorder would start a new file.
    if (state_.recording.load()) ToggleRecording(state_, dir_.string());
    std::vector<std::vector<Field>> rows;
    for (const auto& row : testing::ReadRecordRows(file_)) {
      // One time plus 60 pairs of value and verdict: 1 + 2 * 60 = 121.
      EXPECT_EQ(testing::FieldCount(row), 121u);
      rows.push_back(Fields(row));
    }
    return rows;
  }

  fs::path dir_;
  std::unique_ptr<sim::HubSimulator> sim_;
  testing::RecordingReports reports_;
  MonitorState state_;
  std::string file_;
};

TEST_F(RecordedReadings, ChannelsAShortReplyLeftOutAreNeverRecorded) {
  StartHub({.strictCount = true});  // 224 bytes: channels 1 to 56
  StartRecording();
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitCycle([](const PollCycle& c) { return c.readings.channels == 56; }));
  // The row after those reported may have been begun before this poll finished, so it is passed
  // over. With 4 rows reported, index 4 is in doubt and from is 5; waiting for 8 rows then leaves
  // at least indexes 5, 6 and 7 to check strictly.
  const int from = Rows() + 1;
  ASSERT_TRUE(WaitRows(from + 3));
  const auto rows = Recorded();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<int>(i) >= from) {
      EXPECT_TRUE(Carries(rows[i], 56)) << "row " << i;
    } else {
      // Earlier rows may precede the first reply, but a row is either wholly marks or carries
      // exactly the 56 channels.
      EXPECT_TRUE(Carries(rows[i], 56) || AllMarks(rows[i])) << "row " << i;
    }
  }
}

struct NoReadingCase {
  const char* name;
  bool hub;  // false: recording before any connect
};

void PrintTo(const NoReadingCase& c, std::ostream* os) {
  *os << c.name;
}

// Two ways to have no reading: a hub that is connected and polled but does not answer, and a
// recorder running with neither a port nor polling.
class NothingRead : public RecordedReadings, public ::testing::WithParamInterface<NoReadingCase> {};

TEST_P(NothingRead, EveryRowIsFailureMarks) {
  if (GetParam().hub) {
    StartHub();
    sim_->SetSilent(true);
  }
  StartRecording();
  if (GetParam().hub) state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitRows(5));
  const auto rows = Recorded();
  ASSERT_GE(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(AllMarks(rows[i])) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(Links, NothingRead,
                         ::testing::Values(NoReadingCase{"SilentHub", true},
                                           NoReadingCase{"NotConnected", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordedReadings, RowsAfterAnUnplugAreFailureMarks) {
  StartHub();
  StartRecording();
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitCycle([](const PollCycle& c) { return c.readings.channels == 60; }));
  ASSERT_TRUE(WaitRows(Rows() + 3));
  sim_->Stop();
  // Losing the hub may show up as one of several outcomes, so anything but a good poll will do.
  ASSERT_TRUE(WaitCycle([](const PollCycle& c) { return c.readings.outcome != Outcome::kGood; }));
  // Leaves out the row that may have been begun before the failed poll, as it could still hold
  // readings.
  const int lost = Rows() + 1;
  ASSERT_TRUE(WaitRows(lost + 3));
  const auto rows = Recorded();
  std::size_t read = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<int>(i) >= lost) {
      EXPECT_TRUE(AllMarks(rows[i])) << "row " << i;
    } else if (Carries(rows[i], 60)) {
      ++read;
    } else {
      // Before the loss a row may be marks only if it is marks throughout; a mix of readings and
      // marks fails here.
      EXPECT_TRUE(AllMarks(rows[i])) << "row " << i;
    }
  }
  // Without this floor a file of nothing but marks would pass.
  EXPECT_GE(read, 3u);
}

TEST_F(RecordedReadings, RowsDuringDamagedRepliesAreFailureMarksAndReadingsReturn) {
  StartHub();
  StartRecording();
  state_.SetPollingEnabled(true);
  ASSERT_TRUE(WaitCycle([](const PollCycle& c) { return c.readings.channels == 60; }));
  // At 1.0 the fault hits each reply, so no good poll can slip in between while the damaged rows
  // are collected.
  sim_->SetFaults({.flipBit = 1.0});
  ASSERT_TRUE(
      WaitCycle([](const PollCycle& c) { return c.readings.outcome == Outcome::kCrcError; }));
  const int damagedFrom = Rows() + 1;
  ASSERT_TRUE(WaitRows(damagedFrom + 3));
  const int damagedTo = Rows();  // rows before this one were begun while every reply was damaged
  sim_->SetFaults({});
  ASSERT_TRUE(WaitCycle([](const PollCycle& c) { return c.readings.channels == 60; }));
  // Once more the row possibly under way is skipped, this time because it may still hold marks.
  const int backFrom = Rows() + 1;
  ASSERT_TRUE(WaitRows(backFrom + 2));
  const auto rows = Recorded();
  // Rows from damagedTo up to backFrom are not checked: the readings return somewhere among them,
  // so either form is right there.
  for (int i = damagedFrom; i < damagedTo; ++i) {
    EXPECT_TRUE(AllMarks(rows[static_cast<std::size_t>(i)])) << "row " << i;
  }
  for (std::size_t i = static_cast<std::size_t>(backFrom); i < rows.size(); ++i) {
    EXPECT_TRUE(Carries(rows[i], 60)) << "row " << i;
  }
}

}  // namespace
}  // namespace tarvix
