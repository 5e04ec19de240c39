// Both loops against a hub that misbehaves a few percent of the time, for a set time.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "hub/serial_port.h"
#include "monitor/acquisition.h"
#include "monitor/recorder.h"
#include "monitor/text_format.h"
#include "record_rows.h"
#include "recording_reports.h"
#include "sim/hub_simulator.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Length of the run; main replaces it when --seconds is given.
int soakSeconds = 60;

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // "VmRSS:" is 6 characters long; strtol skips the blanks after it and stops at the unit.
    // Without such a line the result is 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Counts polls without keeping them, so a long soak does not grow the test itself.
class CountingReports final : public WorkerReports {
 public:
  void CycleCompleted(const PollCycle&) override {}
  void RecordingFailed(const std::string& message) override {
    // The test reads failure under the same lock, since reports may arrive from another thread.
    std::lock_guard lock(mutex);
    failure = message;
  }
  std::mutex mutex;
  std::string failure;
};

TEST(FaultSoak, LoopsSurviveAFaultyHubAndRecordOnlyWhatItSent) {
  const fs::path dir = fs::temp_directory_path() / ("tarvix-soak-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const double rate = 0.03;
  sim::HubOptions options;
  options.logSent = true;
  options.seed = 20261222;
  options.faults = {rate, rate, rate, rate, rate, rate};
  sim::HubSimulator hub(options);
  std::string error;
  ASSERT_TRUE(hub.Start(&error)) << error;

  CountingReports reports;
  MonitorState state;
  state.port.port =
      std::make_unique<SerialPort>(hub.SlavePath(), 38400, kNoParity, kTwoStopBits, 0ms);
  state.busAddress = 128;
  state.SetRecordInterval(20);
  state.Start(reports);
  state.SetPollingEnabled(true);
  const RecordToggle record = ToggleRecording(state, dir.string());
  ASSERT_TRUE(record.recording) << record.error;

  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(soakSeconds) / 10);
  // The baseline is taken after a tenth of the run, 6 s of 60, so memory allocated while starting
  // up does not count as growth.
  const long earlyKb = ResidentKilobytes();
  // Measured from start, so the first sleep is part of the set time and not added to it.
  std::this_thread::sleep_until(start + std::chrono::seconds(soakSeconds));
  const long lateKb = ResidentKilobytes();
  const auto stopAt = std::chrono::steady_clock::now();
  // The monitor stops before the hub, and the numbers are read only after both, so the two sides'
  // counts can be compared.
  state.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2s) << "shutdown hung";
  hub.Stop();

  const sim::HubStats stats = hub.Stats();
  const auto& f = stats.faults;
  // Garbage is not in this sum, so a poll that met it is still expected to succeed. With 1000
  // requests and 30 of each fault listed here, 850 should be good.
  const uint64_t spoiled = f.noReply + f.flipBit + f.truncate + f.exception + f.late;
  const uint64_t hubGood = stats.requests - spoiled;
  const PollCounters& c = state.counters;
  std::printf(
      "soak: %d s, %llu polls (good %llu, time-outs %llu, CRC %llu, other %llu), "
      "hub: %llu requests, %llu faults (no reply %llu, garbage %llu, bit %llu, "
      "truncated %llu, exception %llu, late %llu), memory %ld -> %ld kB\n",
      soakSeconds, static_cast<unsigned long long>(c.Total()),
      static_cast<unsigned long long>(c.good.load()),
      static_cast<unsigned long long>(c.timeouts.load()),
      static_cast<unsigned long long>(c.crcErrors.load()),
      static_cast<unsigned long long>(c.otherFailures.load()),
      static_cast<unsigned long long>(stats.requests),
      static_cast<unsigned long long>(stats.faultsInjected),
      static_cast<unsigned long long>(f.noReply), static_cast<unsigned long long>(f.garbage),
      static_cast<unsigned long long>(f.flipBit), static_cast<unsigned long long>(f.truncate),
      static_cast<unsigned long long>(f.exception), static_cast<unsigned long long>(f.late),
      earlyKb, lateKb);
  EXPECT_GT(stats.faultsInjected, 0u);
  // Every request the hub saw came from one poll; the last may still have been on its way.
  EXPECT_LE(stats.requests, c.Total());
  EXPECT_LE(c.Total(), stats.requests + 1);
  // A late reply is taken by the poll after the one that timed out, in place of its own.
  const auto goodDifference = static_cast<long long>(c.good) - static_cast<long long>(hubGood);
  EXPECT_LE(std::llabs(goodDifference), static_cast<long long>(f.late) + 1);
  // The reply displaced by a late one goes unread, whatever its fault was.
  EXPECT_LE(c.crcErrors.load(), f.flipBit);
  // Both counts are unsigned, so this difference is meaningful only while the check above holds.
  EXPECT_LE(f.flipBit - c.crcErrors.load(), f.late);
  EXPECT_LE(c.otherFailures.load(), f.exception);
  EXPECT_LE(f.exception - c.otherFailures.load(), f.late);
  EXPECT_LT(lateKb - earlyKb, 16 * 1024) << "memory grew";
  {
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(reports.failure, "");
  }

  // Every recorded value is one the hub sent for that channel, or the failure mark with ng.
  const auto sent = hub.SentCountsByChannel();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kChannelCount));
  std::vector<std::set<std::string>> allowed(kChannelCount);
  for (int ch = 0; ch < kChannelCount; ++ch) {
    // Values are compared as text, so the counts go through float scaling and the formatter here
    // too: 1234 becomes "1.234000".
    for (int32_t counts : sent[static_cast<std::size_t>(ch)]) {
      allowed[static_cast<std::size_t>(ch)].insert(
          FormatFixed6(static_cast<float>(counts) * 0.001f));
    }
  }
  const auto rows = testing::ReadRecordRows(record.fileName);
  std::printf("soak: %zu rows recorded\n", rows.size());
  // Only a floor against a recorder that stalled: a 60 s run needs more than 600 rows.
  EXPECT_GT(rows.size(), static_cast<std::size_t>(soakSeconds) * 10);
  std::size_t foreign = 0;
  for (const auto& row : rows) {
    // One leading field, then a value and a verdict for each of 60 channels: 1 + 2 * 60 = 121.
    ASSERT_EQ(testing::FieldCount(row), 121u) << row;
    // Starts at the comma after the leading field. Each pass reads one value and verdict and
    // leaves the position at the separator behind them.
    std::size_t at = row.find(',');
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const std::size_t valueEnd = row.find(',', at + 1);
      const std::string value = row.substr(at + 1, valueEnd - at - 1);
      // The last verdict in a row is followed by a carriage return instead of a comma.
      const std::size_t verdictEnd = row.find_first_of(",\r", valueEnd + 1);
      const std::string verdict = row.substr(valueEnd + 1, verdictEnd - valueEnd - 1);
      // The failure mark is accepted only together with ng; for other values the verdict is not
      // examined.
      if (value == "-999.000000") {
        if (verdict != "ng") ++foreign;
      } else if (!allowed[static_cast<std::size_t>(ch)].count(value)) {
        ++foreign;
      }
      at = verdictEnd;
    }
  }
  EXPECT_EQ(foreign, 0u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvix

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The bound guarantees a value after the flag, so a trailing --seconds is ignored. Text that is
  // not a number gives 0 from atoi and is raised to 1.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0)
      tarvix::soakSeconds = std::max(1, std::atoi(argv[i + 1]));
  }
  return RUN_ALL_TESTS();
}
