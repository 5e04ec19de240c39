// The record file's rules, the same on every platform: new files only, one write per row, a
// failed row cut back, a sync at least once a second.
#include "monitor/record_file.h"

#include "monitor/record_io.h"

namespace tarvix {
namespace {

constexpr auto kSyncPeriod = std::chrono::seconds(1);
constexpr int kMaxNameTries = 1000;

std::string DeletedWords(const std::string& name) {
  return name + " was deleted while recording; the rows written to it are gone";
}

}  // namespace

RecordFile::~RecordFile() {
  Close();
}

RecordFile::Result RecordFile::Adopt(int fd, std::string name) {
  std::unique_lock lock(mutex_);
  CloseLocked(lock);
  fd_ = fd;
  name_ = std::move(name);
  completeBytes_ = 0;
  unsynced_ = false;
  deleted_ = false;
  syncFailure_.reset();
  lastSync_ = std::chrono::steady_clock::now();
  return {true, name_, {}};
}

RecordFile::Result RecordFile::CreateUnique(const std::string& directory, const std::string& stem) {
  const std::string prefix = directory.empty() ? stem : directory + "/" + stem;
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::string path =
        attempt == 0 ? prefix + ".csv" : prefix + "-" + std::to_string(attempt) + ".csv";
    const record_io::Created created = record_io::CreateNew(path);
    if (created.fd >= 0) return Adopt(created.fd, path);
    if (!created.taken) return {false, {}, "cannot create " + path + ": " + created.reason};
  }
  return {false, {}, "cannot create " + prefix + ".csv: every free name is taken"};
}

RecordFile::Result RecordFile::CreateExact(const std::string& path) {
  const record_io::Created created = record_io::CreateNew(path);
  if (created.fd >= 0) return Adopt(created.fd, path);
  return {false,
          {},
          created.taken ? path + " already exists; it is not replaced"
                        : "cannot create " + path + ": " + created.reason};
}

bool RecordFile::IsOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

std::string RecordFile::Name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

RecordFile::Result RecordFile::WriteRow(std::string_view row) {
  std::unique_lock lock(mutex_);
  if (fd_ < 0) return {false, name_, "the record file is closed"};
  if (deleted_) {
    std::string name = name_;
    CloseLocked(lock);
    return {false, name, "recording stopped: " + DeletedWords(name)};
  }
  if (const auto failure = record_io::WriteAll(fd_, row)) {
    // Leave the file ending in a complete row.
    record_io::CutBack(fd_, completeBytes_);
    const bool empty = completeBytes_ == 0;
    std::string name = name_;
    const Result closed = CloseLocked(lock);
    std::string error = "recording stopped: cannot write " + name + ": " + *failure;
    if (!closed.ok) {
      error += "; " + closed.error;
    } else if (empty) {
      error += "; no row was written, the file is removed";
    }
    return {false, name, error};
  }
  completeBytes_ += static_cast<long long>(row.size());
  unsynced_ = true;
  return {true, name_, {}};
}

std::chrono::steady_clock::time_point RecordFile::SyncIfDue() {
  std::unique_lock lock(mutex_);
  if (fd_ < 0 || !unsynced_) return std::chrono::steady_clock::time_point::max();
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ < kSyncPeriod) return lastSync_ + kSyncPeriod;
  // A row written during the sync may miss it, so it counts as unsynced from here on.
  unsynced_ = false;
  lastSync_ = now;
  syncing_ = true;
  const int fd = fd_;
  lock.unlock();  // rows go on meanwhile
  auto failure = record_io::Sync(fd);
  const bool deleted = record_io::Deleted(fd);
  lock.lock();
  syncing_ = false;
  deleted_ = deleted_ || deleted;
  if (failure && !syncFailure_) syncFailure_ = std::move(failure);
  syncEnded_.notify_all();
  return std::chrono::steady_clock::time_point::max();
}

RecordFile::Result RecordFile::Close() {
  std::unique_lock lock(mutex_);
  return CloseLocked(lock);
}

RecordFile::Result RecordFile::CloseLocked(std::unique_lock<std::mutex>& lock) {
  syncEnded_.wait(lock, [this] { return !syncing_; });
  if (fd_ < 0) return {true, name_, {}};
  if (completeBytes_ == 0) {
    const auto removed = record_io::CloseAndRemove(fd_, name_);
    fd_ = -1;
    if (removed) return {false, name_, "cannot remove the empty " + name_ + ": " + *removed};
    return {true, name_, {}};
  }
  // The first failure is the one to tell: a sync that failed may leave later ones succeeding.
  const auto synced = record_io::Sync(fd_);
  const bool deleted = deleted_ || record_io::Deleted(fd_);
  const auto closed = record_io::CloseFile(fd_);
  fd_ = -1;
  if (deleted) return {false, name_, DeletedWords(name_)};
  if (const auto& failure = syncFailure_ ? syncFailure_ : synced ? synced : closed) {
    return {false, name_, "closing " + name_ + ": " + *failure};
  }
  return {true, name_, {}};
}

RecordSyncer::RecordSyncer(RecordFile& file) : file_(file), thread_([this] { Run(); }) {}

RecordSyncer::~RecordSyncer() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void RecordSyncer::RowWritten() {
  {
    std::lock_guard lock(mutex_);
    // Only the first row after a sync wakes the syncer: one wake a second, not one a row.
    if (rowsToSync_) return;
    rowsToSync_ = true;
  }
  wake_.notify_one();
}

void RecordSyncer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || rowsToSync_; });
    if (quit_) return;
    // Taken before the file is asked, so a row written after its answer wakes this again.
    rowsToSync_ = false;
    lock.unlock();
    const auto due = file_.SyncIfDue();
    lock.lock();
    if (due == std::chrono::steady_clock::time_point::max()) continue;
    rowsToSync_ = true;
    wake_.wait_until(lock, due, [this] { return quit_; });
  }
}

}  // namespace tarvix
