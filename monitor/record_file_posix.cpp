// The record file on POSIX: plain descriptors, one write per row.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "monitor/record_file.h"
#include "monitor/record_io.h"

namespace tarvix {

void TakeWriteSignalsAsErrors() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tarvix

namespace tarvix::record_io {

Created CreateNew(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return {fd, false, {}};
  return {-1, errno == EEXIST, std::strerror(errno)};
}

namespace {

// A second writer would put its rows over the first's, each at the end it last saw: two
// stations started from one folder share the day's parts file name. Windows refuses the
// second by its sharing mode; here a lock does, which only other writers ask for. Takes it and
// says whether another writer holds it already.
bool HeldByAnotherWriter(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // A file system without locks (some network shares) cannot keep a second writer out; the
  // file is written as it always was.
  return locked != 0 && errno == EWOULDBLOCK;
}

constexpr const char* kHeld = "in use by another program";

}  // namespace

Appending OpenForAppend(const std::string& path) {
  const Created created = CreateNew(path);
  if (created.fd >= 0) {
    if (HeldByAnotherWriter(created.fd)) {
      ::close(created.fd);  // the writer that holds it goes on with it, empty as it is
      return {-1, 0, false, kHeld};
    }
    return {created.fd, 0, true, {}};
  }
  if (!created.taken) return {-1, 0, false, created.reason};
  // Not blocking: a named pipe with no reader would hold the open for ever. Only a plain file
  // is added to; a device or a pipe would swallow the rows.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, 0, false, errno == ENXIO ? "not a regular file" : std::strerror(errno)};
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const std::string reason = S_ISREG(file.st_mode) ? std::strerror(errno) : "not a regular file";
    ::close(fd);
    return {-1, 0, false, reason};
  }
  // Before the end is looked up: the writer that held it may have added to it meanwhile.
  if (HeldByAnotherWriter(fd)) {
    ::close(fd);
    return {-1, 0, false, kHeld};
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return {-1, 0, false, reason};
  }
  return {fd, static_cast<long long>(end), false, {}};
}

std::optional<std::string> WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      const int error = n < 0 ? errno : ENOSPC;
      // Names the limit: "File too large" alone reads as a fault of the file.
      if (error == EFBIG) return std::string(std::strerror(error)) + " (the file-size limit)";
      return std::strerror(error);
    }
  }
  return std::nullopt;
}

void CutBack(int fd, long long size) {
  if (::ftruncate(fd, size) == 0) ::lseek(fd, size, SEEK_SET);
}

std::optional<std::string> Sync(int fd) {
  if (::fsync(fd) == 0) return std::nullopt;
  return std::strerror(errno);
}

std::optional<std::string> CloseFile(int fd) {
  // No retry on EINTR: the descriptor is gone either way.
  if (::close(fd) == 0) return std::nullopt;
  return std::strerror(errno);
}

bool StillNamed(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

bool Deleted(int fd) {
  struct stat held {};
  return ::fstat(fd, &held) == 0 && held.st_nlink == 0;
}

std::optional<std::string> CloseAndRemove(int fd, const std::string& path) {
  // Only the file this descriptor holds: a name taken over meanwhile is left alone.
  struct stat held {
  }, named{};
  std::optional<std::string> failure;
  if (::fstat(fd, &held) != 0) {
    failure = std::strerror(errno);
  } else if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
             named.st_ino == held.st_ino && ::unlink(path.c_str()) != 0) {
    failure = std::strerror(errno);
  }
  const auto closed = CloseFile(fd);
  return failure ? failure : closed;
}

}  // namespace tarvix::record_io
