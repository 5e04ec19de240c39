// The record file on POSIX: one write per row, so a row is in the file whole or not at all.
#include "monitor/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvix {
namespace {

constexpr auto kSyncPeriod = std::chrono::seconds(1);
constexpr int kMaxNameTries = 1000;

int CreateNew(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string Describe(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

RecordFile::~RecordFile() {
  Close();
}

RecordFile::Result RecordFile::Adopt(int fd, std::string name) {
  std::lock_guard lock(mutex_);
  CloseLocked();
  fd_ = fd;
  name_ = std::move(name);
  completeBytes_ = 0;
  unsynced_ = false;
  lastSync_ = std::chrono::steady_clock::now();
  return {true, name_, {}};
}

RecordFile::Result RecordFile::CreateUnique(const std::string& directory, const std::string& stem) {
  const std::string prefix = directory.empty() ? stem : directory + "/" + stem;
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::string path =
        attempt == 0 ? prefix + ".csv" : prefix + "-" + std::to_string(attempt) + ".csv";
    const int fd = CreateNew(path);
    if (fd >= 0) return Adopt(fd, path);
    if (errno != EEXIST) return {false, {}, Describe("cannot create", path, errno)};
  }
  return {false, {}, "cannot create " + prefix + ".csv: every free name is taken"};
}

RecordFile::Result RecordFile::CreateExact(const std::string& path) {
  const int fd = CreateNew(path);
  if (fd < 0) {
    return {false,
            {},
            errno == EEXIST ? path + " already exists; it is not replaced"
                            : Describe("cannot create", path, errno)};
  }
  return Adopt(fd, path);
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
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return {false, name_, "the record file is closed"};
  std::size_t written = 0;
  while (written < row.size()) {
    const ssize_t n = ::write(fd_, row.data() + written, row.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : ENOSPC;
    // Leave the file ending in a complete row.
    if (written > 0 && ::ftruncate(fd_, completeBytes_) == 0) {
      ::lseek(fd_, completeBytes_, SEEK_SET);
    }
    std::string name = name_;
    CloseLocked();
    return {false, name, Describe("recording stopped: cannot write", name, error)};
  }
  completeBytes_ += static_cast<long long>(row.size());
  unsynced_ = true;
  return {true, name_, {}};
}

void RecordFile::SyncIfDue() {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || !unsynced_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ < kSyncPeriod) return;
  ::fsync(fd_);
  unsynced_ = false;
  lastSync_ = now;
}

void RecordFile::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void RecordFile::CloseLocked() {
  if (fd_ < 0) return;
  ::fsync(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tarvix
