// The record file leaves a file behind only when a row went into it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "monitor/record_file.h"
#include "record_rows.h"
#ifndef _WIN32
#include "file_size_limit.h"
#endif
#include "scratch_dir.h"

namespace tarvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Tests here share a scratch directory that lasts from SetUp to TearDown. Their RecordFile objects
// are locals of the test bodies, so they are destroyed before TearDown removes the directory.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeScratchDir("tarvix-file"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path() const { return (dir_ / "run.csv").string(); }

  fs::path dir_;
};

struct RowsCase {
  const char* name;
  int rows;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const RowsCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordFileRows : public RecordFileTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(RecordFileRows, SurviveTheCloseOnlyWithARowInThem) {
  RecordFile file;
  ASSERT_TRUE(file.CreateExact(Path()).ok);
  for (int i = 0; i < GetParam().rows; ++i) ASSERT_TRUE(file.WriteRow("row\r\n").ok);
  // Dropping a file without rows is a normal end: Close reports ok for zero rows too, and only the
  // file's existence tells the cases apart.
  const RecordFile::Result closed = file.Close();
  EXPECT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(fs::exists(Path()), GetParam().rows > 0);
  if (GetParam().rows > 0) {
    EXPECT_EQ(testing::ReadRecordRows(Path()).size(), static_cast<std::size_t>(GetParam().rows));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RecordFileRows,
                         ::testing::Values(RowsCase{"NoRow", 0}, RowsCase{"OneRow", 1},
                                           RowsCase{"ThreeRows", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFileTest, DestructionWithoutARowRemovesTheFile) {
  {
    // The inner scope ends the object before the directory is looked at. Close is not called, so
    // the removal has to come from the destructor.
    RecordFile file;
    ASSERT_TRUE(file.CreateUnique(dir_.string(), "1234").ok);
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

#ifndef _WIN32
// A file-size limit has no Windows counterpart.
TEST_F(RecordFileTest, FullDiskAtTheFirstRowLeavesNoFile) {
  RecordFile file;
  ASSERT_TRUE(file.CreateExact(Path()).ok);
  // Set after CreateExact, so that the creation succeeds and the row is the first thing to meet
  // the limit.
  testing::FileSizeLimit full(0);  // the first write fails
  ASSERT_TRUE(full.IsSet());
  const RecordFile::Result written = file.WriteRow("row\r\n");
  // Lifted before the checks, so that only WriteRow runs under the limit.
  full.Lift();
  EXPECT_FALSE(written.ok);
  EXPECT_NE(written.error.find("cannot write " + Path()), std::string::npos) << written.error;
  EXPECT_NE(written.error.find("removed"), std::string::npos) << written.error;
  // No Close was called: the failed WriteRow itself closes the file and, as no row went in,
  // removes it.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(Path()));
}

#endif

// Other programs (a spreadsheet, a viewer) read a record as it grows.
TEST_F(RecordFileTest, AnOpenRecordCanBeReadMeanwhile) {
  RecordFile file;
  ASSERT_TRUE(file.CreateExact(Path()).ok);
  ASSERT_TRUE(file.WriteRow("2026/1/1 0:0:0\r\n").ok);
  {
    // The record is still open and neither a sync nor a Close has been asked for, so WriteRow
    // alone must make the row visible to another reader.
    std::ifstream in(Path(), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    std::string row;
    std::getline(in, row);
    // getline drops only the LF; the CR stays because the stream is binary.
    EXPECT_EQ(row, "2026/1/1 0:0:0\r");
  }
  EXPECT_TRUE(file.Close().ok);
  EXPECT_TRUE(fs::exists(Path()));
}

#ifndef _WIN32
// Windows keeps an open record file from being renamed.
TEST_F(RecordFileTest, ANameTakenOverMeanwhileIsLeftAlone) {
  RecordFile file;
  ASSERT_TRUE(file.CreateExact(Path()).ok);
  const fs::path moved = dir_ / "moved.csv";
  fs::rename(Path(), moved);
  // The temporary stream is closed at the end of this statement, so the other file is complete
  // before Close runs.
  std::ofstream(Path()) << "someone else's\n";
  // This record has no row, so Close would normally remove its file. The path now leads to a
  // different file, and removing by name alone would delete that one. The moved file stays as
  // well.
  EXPECT_TRUE(file.Close().ok);
  EXPECT_TRUE(fs::exists(Path()));
  EXPECT_TRUE(fs::exists(moved));
}

// Rows written to a file deleted meanwhile reach nobody: the record stops and says so, at the
// first row after the sync that finds it, or at the close.
TEST_F(RecordFileTest, ADeletedFileStopsTheRecordAndSaysSo) {
  using Clock = std::chrono::steady_clock;
  const std::string words = Path() + " was deleted while recording";
  {
    RecordFile file;
    ASSERT_TRUE(file.CreateExact(Path()).ok);
    ASSERT_TRUE(file.WriteRow("row\r\n").ok);
    // On POSIX systems this removes only the name. Writes through the open file still succeed, so
    // the loss shows up only when the record checks for it.
    fs::remove(Path());
    const RecordFile::Result closed = file.Close();
    EXPECT_FALSE(closed.ok);
    EXPECT_NE(closed.error.find(words), std::string::npos) << closed.error;
  }
  RecordFile file;
  ASSERT_TRUE(file.CreateExact(Path()).ok);
  ASSERT_TRUE(file.WriteRow("row\r\n").ok);
  fs::remove(Path());
  // The row is unsynced, so this returns the time its sync falls due, about a second ahead,
  // without syncing yet.
  const auto due = file.SyncIfDue();
  while (Clock::now() < due) std::this_thread::sleep_until(due);
  // This sync finds the file gone. Its return value carries no error text, so the finding is kept
  // until the next WriteRow reports it.
  file.SyncIfDue();
  const RecordFile::Result row = file.WriteRow("row\r\n");
  EXPECT_FALSE(row.ok);
  // rfind with position 0 can match only at the start, so this asks whether the error begins with
  // these words.
  EXPECT_EQ(row.error.rfind("recording stopped: " + words, 0), 0u) << row.error;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(Path())) << "nothing made anew under the name";
}
#endif

TEST_F(RecordFileTest, ATakenNameIsNeverOverwritten) {
  RecordFile file;
  const auto first = file.CreateUnique(dir_.string(), "1234");
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(file.WriteRow("row\r\n").ok);  // a file without rows would be removed
  file.Close();
  const auto second = file.CreateUnique(dir_.string(), "1234");
  ASSERT_TRUE(second.ok);
  // The stem is taken by the first file, so CreateUnique adds a counter: 1234.csv is followed by
  // 1234-1.csv.
  EXPECT_EQ(fs::path(second.name).filename(), "1234-1.csv");
  file.Close();
  // CreateExact has no such way out: a name that exists is an error.
  EXPECT_FALSE(file.CreateExact(first.name).ok);
}

TEST_F(RecordFileTest, SyncFallsDueASecondAfterTheLastAndOnlyForUnsyncedRows) {
  using Clock = std::chrono::steady_clock;
  RecordFile file;
  EXPECT_EQ(file.SyncIfDue(), Clock::time_point::max()) << "nothing open";
  // Read before the file is created, this gives the lower bound for the due time; the clock read
  // after SyncIfDue gives the upper one. The second may be counted from any moment between them.
  const auto opened = Clock::now();
  ASSERT_TRUE(file.CreateExact(Path()).ok);
  EXPECT_EQ(file.SyncIfDue(), Clock::time_point::max()) << "no row yet";
  ASSERT_TRUE(file.WriteRow("row\r\n").ok);
  const auto due = file.SyncIfDue();
  EXPECT_GE(due, opened + 1s);
  EXPECT_LE(due, Clock::now() + 1s);
  EXPECT_EQ(file.SyncIfDue(), due) << "not yet due: the same time again";
  // A sleep may end a little early (Windows sleeps in whole milliseconds): wait it out.
  while (Clock::now() < due) std::this_thread::sleep_until(due);
  // Taken just before the sync, so the next due time must lie at least one second after it, even
  // if the sync itself takes a while.
  const auto syncing = Clock::now();
  EXPECT_EQ(file.SyncIfDue(), Clock::time_point::max()) << "synced";
  ASSERT_TRUE(file.WriteRow("row\r\n").ok);
  EXPECT_GE(file.SyncIfDue(), syncing + 1s);
  file.Close();
  EXPECT_EQ(file.SyncIfDue(), Clock::time_point::max()) << "closed";
}

}  // namespace
}  // namespace tarvix
