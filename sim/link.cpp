// The stable name for the slave: pty numbers change on every run, scripts want one path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "sim/internal.h"

namespace tarvix::sim {
namespace {

constexpr std::string_view kPtySlaveDirectory = "/dev/pts/";

std::string ReadLink(const std::string& link) {
  char target[4096];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Why the pseudo-terminal `slave` is still in use; empty when it is gone or nobody's.
std::string InUse(const std::string& slave) {
  const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY ? "another program holds it" : "";
  struct flock probe = SlaveMark();
  const bool marked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return marked ? "a running simulator serves it" : "";
}

}  // namespace

bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
  struct stat existing {};
  if (::lstat(link.c_str(), &existing) == 0) {
    // A link left by a simulator that was killed is ours to replace: it points at a
    // pseudo-terminal, as every link it makes does. A file, or a link to anything else (a
    // user's file, a device), is not.
    if (!S_ISLNK(existing.st_mode)) {
      if (error) *error = link + " exists and is not a symlink; not replacing it";
      return false;
    }
    const std::string old = ReadLink(link);
    if (!old.starts_with(kPtySlaveDirectory)) {
      if (error) {
        *error = link + " is a symlink to " + (old.empty() ? "?" : old) +
                 ", not to a pseudo-terminal; not replacing it";
      }
      return false;
    }
    // Our own slave may have the number of one a killed run linked to.
    if (const std::string why = old == target ? "" : InUse(old); !why.empty()) {
      if (error) *error = link + " is a symlink to " + old + " and " + why + "; not replacing it";
      return false;
    }
    if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
      if (error) *error = "cannot remove the old link " + link + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    if (error) *error = "cannot make the link " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
  // Another simulator may have taken the name over since.
  if (ReadLink(link) == target) ::unlink(link.c_str());
}

}  // namespace tarvix::sim
