#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings_file.h"

namespace tarvix::settings {
namespace {

std::string Why(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Closes on every way out; the close's own failure is checked where it matters.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path SettingsPath(std::string_view profile) {
  if (!profile.empty() && !ValidProfileName(profile)) return {};
  std::filesystem::path folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    folder = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  const std::string name =
      profile.empty() ? "tarvix.ini" : "tarvix-" + std::string(profile) + ".ini";
  return folder / "Tarvix" / name;
}

std::string WriteWholeFile(const std::filesystem::path& link, std::string_view text) {
  std::error_code made;
  std::filesystem::create_directories(link.parent_path(), made);
  if (made) return "cannot make the folder " + PathText(link.parent_path()) + ": " + made.message();
  // A file the user keeps elsewhere and links to is replaced where it is, not the link; so is
  // one the link leads to that is not there yet (not made yet, or on a share not mounted).
  std::error_code unresolved;
  std::filesystem::path path = std::filesystem::canonical(link, unresolved);
  if (unresolved) path = link;
  for (int hop = 0; hop < 40 && std::filesystem::is_symlink(path, unresolved); ++hop) {
    const std::filesystem::path target = std::filesystem::read_symlink(path, unresolved);
    if (unresolved) break;
    path = path.parent_path() / target;  // an absolute target replaces the whole path
  }
  // Beside the file, so the rename stays on one file system and is atomic.
  const std::filesystem::path fresh = path.string() + ".new-" + std::to_string(::getpid());
  Descriptor out(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.Get() < 0) return Why("cannot write " + PathText(path), errno);
  // The new file keeps the old one's permissions: a file its user made private stays so.
  if (struct stat old{}; ::stat(path.c_str(), &old) == 0) ::fchmod(out.Get(), old.st_mode & 07777);
  const bool written = WriteAll(out.Get(), text) && ::fsync(out.Get()) == 0;
  const int writeError = errno;
  if (!out.Close() || !written) {
    const int error = written ? errno : writeError;
    ::unlink(fresh.c_str());
    return Why("cannot write " + PathText(path), error);
  }
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    return Why("cannot replace " + PathText(path), error);
  }
  // The rename itself reaches the disk with its folder.
  Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) ::fsync(folder.Get());
  return {};
}

}  // namespace tarvix::settings
