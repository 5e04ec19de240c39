// The record file on POSIX: plain descriptors, one write per row.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "monitor/record_io.h"

namespace tarvix::record_io {

Created CreateNew(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return {fd, false, {}};
  return {-1, errno == EEXIST, std::strerror(errno)};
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
      return std::strerror(n < 0 ? errno : ENOSPC);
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

}  // namespace tarvix::record_io
