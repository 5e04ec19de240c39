// The open record file, shared by the UI thread (create, close) and the record thread (rows).
// Its lock is held for a whole row and for the close, so a close never cuts a row.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarvix {

// A write that meets a closed pipe or the file-size limit (ulimit -f) then fails with its error,
// as one on a full disk does, instead of ending the process by a signal: a record is cut back
// to whole rows and the summary still comes. For a program's start-up, before any thread
// starts; Windows raises no such signals.
void TakeWriteSignalsAsErrors();

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  struct Result {
    bool ok = false;
    std::string name;   // the file created
    std::string error;  // why not, for the operator
  };

  // Creates `stem`.csv in `directory`, or `stem`-1.csv, -2.csv, ... when the name is taken;
  // an existing file is never replaced.
  Result CreateUnique(const std::string& directory, const std::string& stem);
  // Creates exactly `path`; refuses an existing file.
  Result CreateExact(const std::string& path);

  bool IsOpen() const;
  std::string Name() const;

  // Appends one complete row and flushes it to the system. On a write error the file is cut
  // back to its last complete row and closed (removed when no row is in it); the returned
  // text says what failed. A file found deleted by the last sync is closed the same way.
  Result WriteRow(std::string_view row);
  // Syncs to disk when rows were written and a second has passed since the last sync, and
  // finds out whether the file was deleted meanwhile.
  // Returns when the next sync falls due: time_point::max() while nothing awaits one. Rows
  // may be written while it syncs; one caller at a time.
  std::chrono::steady_clock::time_point SyncIfDue();
  // Syncs and closes; harmless when nothing is open. Says so when rows may not have reached
  // the disk, at this sync or at any sync since the file was created, or when the file was
  // deleted. A file that no row went into is removed: a record that never began leaves
  // nothing behind.
  Result Close();

 private:
  Result Adopt(int fd, std::string name);
  Result CloseLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable syncEnded_;
  int fd_ = -1;
  std::string name_;
  long long completeBytes_ = 0;  // end of the last complete row
  bool unsynced_ = false;
  bool syncing_ = false;  // a sync outside the lock holds fd_; it is not closed meanwhile
  bool deleted_ = false;  // found by a sync: rows written now would reach nobody
  std::optional<std::string> syncFailure_;  // the first since the file was created
  std::chrono::steady_clock::time_point lastSync_{};
};

// Syncs a record file on a thread of its own, so that a slow disk never holds up a row: a
// sync can take longer than the shortest interval between rows. Idle until a row is written.
class RecordSyncer {
 public:
  explicit RecordSyncer(RecordFile& file);
  ~RecordSyncer();  // what is left unsynced is the file's Close to sync
  RecordSyncer(const RecordSyncer&) = delete;
  RecordSyncer& operator=(const RecordSyncer&) = delete;

  // After every row written to the file.
  void RowWritten();

 private:
  void Run();

  RecordFile& file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool rowsToSync_ = false;  // set by a row, taken by the syncer before it syncs
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace tarvix
