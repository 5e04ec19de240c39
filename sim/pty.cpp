// The pty pair on Linux: opening it, the client's line settings, and the client's comings and
// goings.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hub/termios_speed.h"
#include "sim/internal.h"

namespace tarvix::sim {
namespace {

bool Fail(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool Pty::Open(uint32_t baud, uint8_t parityCode, std::string* error) {
  Close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return Fail(error, "posix_openpt");
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name)) {
    const bool failed = Fail(error, "pty slave");
    Close();
    return failed;
  }
  slavePath_ = name;
  keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (keep_ < 0) {
    const bool failed = Fail(error, ("open " + slavePath_).c_str());
    Close();
    return failed;
  }
  // The slave starts raw (no echo of our replies back to us, no byte translated) at the hub's
  // settings, so a client that opens it at those matches even before it sets its own. PARENB
  // is left out: the pty drops it anyway, and asking for it is what trips the C library's check.
  termios line{};
  if (tcgetattr(keep_, &line) == 0) {
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(kTermiosLineFlags | CRTSCTS);
    line.c_cflag |= (TermiosLine(ParityForSelection(parityCode)) & kPtyLineFlags) | CLOCAL | CREAD;
    cfsetispeed(&line, TermiosSpeed(baud));
    cfsetospeed(&line, TermiosSpeed(baud));
  }
  if (tcsetattr(keep_, TCSANOW, &line) != 0) {
    const bool failed = Fail(error, "tcsetattr on the slave");
    Close();
    return failed;
  }
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    const bool failed = Fail(error, "non-blocking master");
    Close();
    return failed;
  }
  // Watched after our own open, so only clients count. Without inotify the simulator still
  // serves; only the release of a departed client's exclusive mode is lost.
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) CloseFd(watch_);
  clients_ = 0;
  return true;
}

void Pty::Close() {
  CloseFd(watch_);
  CloseFd(keep_);
  CloseFd(master_);
  slavePath_.clear();
}

void Pty::OnClientEvents() {
  if (watch_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  bool closed = false;
  bool left = false;  // the line was without a client at some moment
  for (;;) {
    const ssize_t got = ::read(watch_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) ++clients_;
      if (event->mask & IN_CLOSE) {
        if (clients_ > 0) --clients_;
        closed = true;
        left = left || clients_ == 0;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // A serial port forgets at its last close what came in unread; the pty, which our own
  // descriptor keeps open, would hand it to the next client as if it were the reply to its
  // first request.
  if (left) tcflush(keep_, TCIFLUSH);
  if (!closed || clients_ != 0) return;
  // A pty keeps TIOCEXCL after the client's close, as long as the master is open; a serial
  // port drops it at the last close. Without this, a client that is not root could never open
  // the slave a second time.
  ioctl(keep_, TIOCNXCL);
}

bool Pty::LineMatches(uint32_t baud, uint8_t parityCode, std::string* seen) const {
  termios line{};
  // On Linux the master reports the slave's termios, which is what the client set.
  if (tcgetattr(master_, &line) != 0) {
    if (seen) *seen = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  const uint32_t speed = BaudOfTermiosSpeed(cfgetospeed(&line));
  // A pty clears PARENB but keeps PARODD and CSTOPB, which together still tell the hub's three
  // settings apart: none+2 stop bits, odd+1, even+1 (even+1 looks like none+1 here).
  if (seen) {
    *seen = std::to_string(speed) + ((line.c_cflag & CSIZE) == CS8 ? " 8" : " not 8") + " bits" +
            (line.c_cflag & PARODD ? " PARODD" : "") + (line.c_cflag & CSTOPB ? " CSTOPB" : "");
  }
  const tcflag_t wanted = TermiosLine(ParityForSelection(parityCode)) & kPtyLineFlags;
  return speed == baud && (line.c_cflag & kPtyLineFlags) == wanted;
}

}  // namespace tarvix::sim
