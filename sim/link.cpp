// The stable name for the slave: pty numbers change on every run, scripts want one path.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// FNV-1a: the same name for a path in every build, so that simulators of different builds
// still meet.
uint64_t HashOf(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
  return hash;
}

}  // namespace

bool LinkClaim::Take(const std::string& link, std::string* error) {
  Release();
  // Spelt alike however it was given; as given when the working folder has gone.
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(link, failed);
  const std::string path =
      (failed ? std::filesystem::path(link) : absolute).lexically_normal().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: a name in the abstract namespace, never a file.
  const int length =
      std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "tarvix-hubsim-link-%016llx",
                    static_cast<unsigned long long>(HashOf(path)));
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 &&
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) == 0) {
    return true;
  }
  const int why = errno;
  Release();
  if (error) {
    *error =
        why == EADDRINUSE
            ? link + " is the link of another simulator that is still running; not replacing it"
            : "cannot claim the link " + link + ": " + std::strerror(why);
  }
  return false;
}

void LinkClaim::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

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
