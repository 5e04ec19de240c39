#include "monitor/recorder.h"

#ifdef _WIN32
#include <process.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "record_rows.h"
#include "recording_reports.h"
#include "scratch_dir.h"
#ifndef _WIN32
#include "file_size_limit.h"
#endif

namespace tarvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct VerdictCase {
  float value, upper, lower;
  bool ok;
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
  *os << c.value << " in (" << c.lower << ", " << c.upper << ")";
}

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, FollowTheLimitRule) {
  const auto& c = GetParam();
  EXPECT_EQ(IsWithinLimits(c.value, c.upper, c.lower), c.ok)
      << c.value << " in (" << c.lower << ", " << c.upper << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    ::testing::Values(VerdictCase{123.0f, 0.0f, 0.0f, true},   // no limits set
                      VerdictCase{-999.0f, 0.0f, 0.0f, true},  // a reading, however odd
                      VerdictCase{kNaN, 0.0f, 0.0f, true},
                      VerdictCase{0.2f, 0.5f, 0.0f, true},   // one limit at 0.0 is real
                      VerdictCase{0.0f, 0.5f, 0.0f, false},  // equal to the lower limit
                      VerdictCase{-0.1f, 0.5f, 0.0f, false},
                      VerdictCase{0.5f, 0.5f, 0.0f, false},  // equal to the upper limit
                      VerdictCase{0.0f, 0.0f, -1.0f, false}, VerdictCase{-0.5f, 0.0f, -1.0f, true},
                      VerdictCase{0.0f, -1.0f, 1.0f, false},  // upper below lower
                      VerdictCase{1.0f, 1.0f, 1.0f, false}, VerdictCase{kNaN, 1.0f, -1.0f, false},
                      VerdictCase{0.0f, kNaN, -1.0f, false}, VerdictCase{0.0f, 1.0f, kNaN, false}));

// Built the way a C program would print it, to check the formatter against. Channels from
// `carried` on are no readings.
std::string ReferenceRow(const std::tm& t, const std::vector<float>& v, std::size_t carried,
                         float upper, float lower) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string row = buffer;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i >= carried) {
      row += ",-999.000000,ng";
      continue;
    }
    std::snprintf(buffer, sizeof buffer, ",%f", static_cast<double>(v[i]));
    row += buffer;
    row += (upper == 0.0f && lower == 0.0f) || (lower < v[i] && v[i] < upper) ? ",ok" : ",ng";
  }
  return row + "\r\n";
}

Readings Carrying(int channels, const std::vector<float>& values) {
  Readings readings;
  std::copy(values.begin(), values.end(), readings.values.begin());
  readings.channels = channels;
  readings.outcome = channels > 0 ? Outcome::kGood : Outcome::kTimeout;
  return readings;
}

TEST(RecordRow, MatchesPrintfLayoutWhateverTheLocale) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  LimitTable limits;
  std::vector<float> plain;
  for (int i = 0; i < kChannelCount; ++i) {
    plain.push_back((i - 30) * 0.0173f + (i % 7) * 1e-4f);
    limits[static_cast<std::size_t>(i)] = {0.25f, -0.25f};
  }
  const std::string expected = ReferenceRow(t, plain, 60, 0.25f, -0.25f);
  // A comma as decimal mark must not leak into the file.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const std::string row = FormatRecordRow(t, Carrying(60, plain), limits);
  if (old != nullptr) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(row, expected);
  EXPECT_NE(row.find("2026/3/5 9:5:3,-0.519000,ng,"), std::string::npos);
}

// Whatever the table holds beyond what the latest poll carried is written as the failure
// mark, never ok, also without limits.
TEST(RecordRow, ChannelsNotCarriedAreFailureMarks) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  const LimitTable limits{};  // 0/0: every reading ok
  const std::vector<float> plain(kChannelCount, 1.5f);
  for (int carried : {0, 1, 56, 60}) {
    SCOPED_TRACE(carried);
    EXPECT_EQ(FormatRecordRow(t, Carrying(carried, plain), limits),
              ReferenceRow(t, plain, static_cast<std::size_t>(carried), 0.0f, 0.0f));
  }
}

using testing::FieldCount;

constexpr auto ReadRows = &testing::ReadRecordRows;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeScratchDir("tarvix-rec");
    state_.Start(reports_);
  }
  void TearDown() override {
    state_.Shutdown();
    fs::remove_all(dir_);
  }
  bool WaitRows(int rows, std::chrono::milliseconds timeout = 10s) {
    return reports_.WaitFor([rows](auto& d) { return d.rows >= rows; }, timeout);
  }

  std::chrono::steady_clock::time_point RowTime(std::size_t row) {
    std::lock_guard lock(reports_.mutex);
    return reports_.rowTimes.at(row);
  }

  fs::path dir_;
  testing::RecordingReports reports_;
  MonitorState state_;
};

TEST_F(RecorderTest, WritesWholeRowsUntilStopped) {
  state_.SetRecordInterval(20);
  const RecordToggle started = ToggleRecording(state_, dir_.string());
  ASSERT_TRUE(started.recording) << started.error;
  EXPECT_EQ(state_.recording.load(), 1);
  ASSERT_TRUE(WaitRows(5));
  EXPECT_FALSE(ToggleRecording(state_, dir_.string()).recording);
  EXPECT_FALSE(state_.recordFile.IsOpen());
  const auto rows = ReadRows(started.fileName);
  ASSERT_GE(rows.size(), 5u);
  for (const auto& row : rows) EXPECT_EQ(FieldCount(row), 121u);
  // The name counts milliseconds since the program started.
  const std::string stem = fs::path(started.fileName).stem().string();
  EXPECT_EQ(stem.find_first_not_of("0123456789"), std::string::npos) << stem;
}

TEST_F(RecorderTest, FileThatCannotBeCreatedLeavesTheRecorderIdle) {
  const RecordToggle started = ToggleRecording(state_, (dir_ / "missing" / "deeper").string());
  EXPECT_FALSE(started.recording);
  EXPECT_FALSE(started.error.empty());
  EXPECT_EQ(state_.recording.load(), 0);
}

// A long interval lowered while the wait after a row runs: the new interval counts from that
// row, so a wait that has already run longer than it ends at once.
struct LoweredIntervalCase {
  const char* name;
  int32_t fromMs;
  int32_t toMs;
  std::chrono::milliseconds loweredAfter;   // since the first row
  std::chrono::milliseconds nextRowWithin;  // of the lowering; generous
};

void PrintTo(const LoweredIntervalCase& c, std::ostream* os) {
  *os << c.name;
}

class LoweredInterval : public RecorderTest,
                        public ::testing::WithParamInterface<LoweredIntervalCase> {};

TEST_P(LoweredInterval, AppliesToTheWaitUnderWay) {
  const LoweredIntervalCase& c = GetParam();
  state_.SetRecordInterval(c.fromMs);
  ASSERT_TRUE(ToggleRecording(state_, dir_.string()).recording);
  ASSERT_TRUE(WaitRows(1));
  // Time passing is the condition here: the wait runs on past the new interval.
  std::this_thread::sleep_until(RowTime(0) + c.loweredAfter);
  const auto lowered = std::chrono::steady_clock::now();
  state_.SetRecordInterval(c.toMs);
  ASSERT_TRUE(WaitRows(2, 30s));
  EXPECT_LT(RowTime(1) - lowered, c.nextRowWithin);
  EXPECT_GE(RowTime(1) - RowTime(0), std::chrono::milliseconds(c.toMs));
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, LoweredInterval,
    ::testing::Values(LoweredIntervalCase{"WhileTheNewIntervalHasTimeToRun", 60000, 200, 0ms, 5s},
                      // Counting the new interval from the lowering would give the row 2.5 s later.
                      LoweredIntervalCase{"AfterTheNewIntervalHasPassed", 3600000, 2500, 3000ms,
                                          1500ms}),
    [](const auto& info) { return std::string(info.param.name); });

// Quit ends the wait between rows at once, however long the interval, and also while a sync
// of the file falls due within the wait.
struct LongWaitCase {
  const char* name;
  int32_t intervalMs;
  std::chrono::milliseconds shutdownAfter;  // since the first row
};

void PrintTo(const LongWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class ShutdownDuringALongWait : public RecorderTest,
                                public ::testing::WithParamInterface<LongWaitCase> {};

TEST_P(ShutdownDuringALongWait, IsPrompt) {
  const LongWaitCase& c = GetParam();
  state_.SetRecordInterval(c.intervalMs);
  const auto started = ToggleRecording(state_, dir_.string());
  ASSERT_TRUE(WaitRows(1));
  std::this_thread::sleep_until(RowTime(0) + c.shutdownAfter);
  const auto t = std::chrono::steady_clock::now();
  state_.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - t, 2s);
  EXPECT_FALSE(state_.recordFile.IsOpen());
  EXPECT_EQ(ReadRows(started.fileName).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, ShutdownDuringALongWait,
    ::testing::Values(LongWaitCase{"AMinute", 60000, 0ms},
                      LongWaitCase{"TheLongestInterval", kMaxRecordIntervalMs, 0ms},
                      LongWaitCase{"AfterTheFileSyncedInTheWait", kMaxRecordIntervalMs, 1500ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, RestartWithinAnIntervalWaitsItOut) {
  state_.SetRecordInterval(1000);
  const auto first = ToggleRecording(state_, dir_.string());
  ASSERT_TRUE(WaitRows(1));
  const auto firstRow = std::chrono::steady_clock::now();
  ToggleRecording(state_, dir_.string());
  std::this_thread::sleep_for(5ms);  // a new name: the clock moves on
  const auto second = ToggleRecording(state_, dir_.string());
  ASSERT_TRUE(second.recording);
  ASSERT_NE(first.fileName, second.fileName);
  ASSERT_TRUE(WaitRows(2));
  EXPECT_GE(std::chrono::steady_clock::now() - firstRow, 800ms);
  EXPECT_EQ(ReadRows(first.fileName).size(), 1u);
}

TEST_F(RecorderTest, ShutdownWhileRowsAreWrittenKeepsEveryRowWhole) {
  state_.SetRecordInterval(1);
  const auto started = ToggleRecording(state_, dir_.string());
  ASSERT_TRUE(WaitRows(50));
  state_.Shutdown();
  for (const auto& row : ReadRows(started.fileName)) ASSERT_EQ(FieldCount(row), 121u);
}

TEST_F(RecorderTest, FileHoldsTheRowsByteForByte) {
  // No newline translation anywhere: the rows carry their own CR LF on every platform.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mday = 1;
  const LimitTable limits{};
  std::vector<float> values;
  for (int i = 0; i < kChannelCount; ++i) values.push_back(static_cast<float>(i) * -0.5f);
  const std::string row = FormatRecordRow(t, Carrying(kChannelCount, values), limits);
  const fs::path path = dir_ / "exact.csv";
  RecordFile file;
  ASSERT_TRUE(file.CreateExact(path.string()).ok);
  ASSERT_TRUE(file.WriteRow(row).ok);
  ASSERT_TRUE(file.WriteRow(row).ok);
  file.Close();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, row + row);
}

#ifndef _WIN32
// A file-size limit has no Windows counterpart.
TEST_F(RecorderTest, FullDiskEndsTheRecordWithCompleteRows) {
  testing::FileSizeLimit full(10000);  // about eleven rows
  ASSERT_TRUE(full.IsSet());
  state_.SetRecordInterval(1);
  const auto started = ToggleRecording(state_, dir_.string());
  ASSERT_TRUE(started.recording);
  const bool failed = reports_.WaitFor([](auto& d) { return !d.failures.empty(); });
  full.Lift();
  ASSERT_TRUE(failed);
  EXPECT_EQ(state_.recording.load(), 0);
  EXPECT_FALSE(state_.recordFile.IsOpen());
  const auto rows = ReadRows(started.fileName);
  EXPECT_GE(rows.size(), 5u);
  EXPECT_EQ(static_cast<int>(rows.size()), reports_.rows);
  for (const auto& row : rows) EXPECT_EQ(FieldCount(row), 121u);
  EXPECT_NE(reports_.failures.front().find(started.fileName), std::string::npos);
}
#endif

}  // namespace
}  // namespace tarvix
