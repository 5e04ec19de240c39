// The serial port on POSIX termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "hub/serial_port_internal.h"
#include "hub/termios_speed.h"

namespace tarvix {
namespace {

using Clock = std::chrono::steady_clock;

std::string DevicePath(const std::string& name) {
  return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

// USB adapters hold received bytes up to 16 ms unless asked not to; not every driver can, and
// the port works without it.
void RequestLowLatency(int fd) {
#ifdef __linux__
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &serial);
  }
#else
  (void)fd;
#endif
}

// Why opening `path` failed with `error`.
OpenError OpenErrorOf(int error, const std::string& path) {
  switch (error) {
    case ENXIO: {
      // A device node with no device behind it; a Unix socket fails the same way, but it is
      // there, and no serial device.
      struct stat node {};
      return ::stat(path.c_str(), &node) == 0 && S_ISSOCK(node.st_mode) ? OpenError::kNotSerial
                                                                        : OpenError::kNotFound;
    }
    case ELOOP:  // links that lead round to themselves, never to a device
      return OpenError::kNotSerial;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case EIO:  // a serial port whose hardware is absent
    case ENAMETOOLONG:
      return OpenError::kNotFound;
    case EBUSY:        // another holder's exclusive mode
    case EWOULDBLOCK:  // another holder's lock
      return OpenError::kBusy;
    case EACCES:
    case EPERM:
    case EROFS:
      return OpenError::kPermission;
    case EISDIR:
      return OpenError::kNotSerial;
    default:
      return OpenError::kCannotConfigure;
  }
}

// A failed write, flush or drain that means the device is gone.
bool IsLost(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// tcsetattr succeeds when the driver took any of the settings, and glibc reports EINVAL when
// it dropped one it checks; either way only a read-back tells what is in force. A pty cannot
// do parity and drops PARENB, keeping PARODD and CSTOPB, which still tell the hub's three
// settings apart; a serial port that drops PARENB would talk to the hub without parity.
bool TookSettings(int fd, const termios& wanted, bool pseudoTerminal) {
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  const tcflag_t line = pseudoTerminal ? kPtyLineFlags : kTermiosLineFlags;
  return cfgetospeed(&now) == cfgetospeed(&wanted) &&
         (now.c_cflag & line) == (wanted.c_cflag & line);
}

}  // namespace

OpenError SerialPort::Open() {
  const std::string path = DevicePath(name_);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenErrorOf(errno, path);
  // The lock comes before the exclusive mode, so failing here leaves the holder's mode alone.
  // TIOCEXCL does not stop root; the flock does, for every process that takes it too.
  const OpenError locked = !isatty(fd)                         ? OpenError::kNotSerial
                           : flock(fd, LOCK_EX | LOCK_NB) != 0 ? OpenErrorOf(errno, path)
                                                               : OpenError::kNone;
  if (locked != OpenError::kNone) {
    (void)::close(fd);
    return locked;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    (void)::close(fd);
    return OpenError::kCannotConfigure;
  }
  device_->handle = fd;

  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    CloseHandle();  // a device we cannot configure is released at once
    return OpenError::kNotSerial;
  }
  device_->saved = settings;
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cflag &= ~static_cast<tcflag_t>(kTermiosLineFlags | CRTSCTS);
  settings.c_cflag |= TermiosLine({parity_, stopBits_}) | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, TermiosSpeed(baud_)) != 0 ||
      cfsetospeed(&settings, TermiosSpeed(baud_)) != 0) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }
  int applied;
  do {
    applied = tcsetattr(fd, TCSANOW, &settings);
  } while (applied != 0 && errno == EINTR);
  if ((applied != 0 && errno != EINVAL) || !TookSettings(fd, settings, IsPseudoTerminal(fd))) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }
  // Devices without modem lines (a pty among them) refuse this; DTR off is then moot.
  int dtr = TIOCM_DTR;
  if (ioctl(fd, TIOCMBIC, &dtr) != 0 && errno != ENOTTY && errno != EINVAL) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }
  RequestLowLatency(fd);
  if (tcflush(fd, TCIOFLUSH) != 0) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }
  return OpenError::kNone;
}

void SerialPort::CloseHandle() {
  if (device_->handle == SerialDevice::kInvalidHandle) return;
  if (device_->saved) {
    // At once rather than after the output drains: a stuck line must not hold up the close.
    // On a device that is gone this fails, and nothing is left to put back.
    int restored;
    do {
      restored = tcsetattr(device_->handle, TCSANOW, &*device_->saved);
    } while (restored != 0 && errno == EINTR);
    device_->saved.reset();
  }
  // Exclusive mode outlives the descriptor on some devices (a pty keeps it while its master is
  // open); release it so the next open of the same device works.
  (void)ioctl(device_->handle, TIOCNXCL);
  // The descriptor is released even when close reports an error; nothing is left to retry.
  (void)::close(device_->handle);
  device_->handle = SerialDevice::kInvalidHandle;
}

std::size_t SerialPort::DriverQueue() const {
  int queued = 0;
  if (device_->handle == SerialDevice::kInvalidHandle ||
      ioctl(device_->handle, FIONREAD, &queued) != 0)
    return 0;
  return static_cast<std::size_t>(std::max(queued, 0));
}

std::size_t SerialPort::FetchQueued(std::span<uint8_t> into) {
  if (device_->handle == SerialDevice::kInvalidHandle) return 0;
  int queued = 0;
  if (ioctl(device_->handle, FIONREAD, &queued) != 0) {
    // A hung-up tty (an unplugged adapter, a closed pty) fails this with EIO.
    ReadFailed(errno, true);
    return 0;
  }
  device_->status.inQueue = static_cast<uint32_t>(std::max(queued, 0));
  if (queued <= 0) return 0;
  const std::size_t want = std::min(static_cast<std::size_t>(queued), into.size());
  for (;;) {
    const ssize_t got = ::read(device_->handle, into.data(), want);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) {
      // End of file on a terminal that had bytes queued: it hung up.
      isConnected_ = false;
      return 0;
    }
    const int error = errno;  // before anything else can change it
    if (error == EINTR) continue;
    if (error == EAGAIN) return 0;
    // A tty that fails a read of queued bytes (EIO: the adapter was unplugged) reads no more.
    ReadFailed(error, true);
    return 0;
  }
}

bool SerialPort::WaitDriver(std::chrono::milliseconds timeout) {
  if (device_->handle == SerialDevice::kInvalidHandle) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiter{device_->handle, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A hung-up device reports readable forever; only queued bytes are worth reading.
    if (waiter.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      if (DriverQueue() > 0) return true;
      isConnected_ = false;  // an unplugged adapter, a closed pty
      return false;
    }
    if (waiter.revents & POLLIN) return true;
  }
}

bool SerialPort::WriteFrame(const Frame& frame) {
  if (device_->handle == SerialDevice::kInvalidHandle) return false;
  // A frame is tiny; a line that cannot take it within this time is stuck.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t wrote = ::write(device_->handle, frame.data() + sent, frame.size() - sent);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    const int error = wrote < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (error != 0 && error != EAGAIN) {
      if (IsLost(error)) isConnected_ = false;
      // Drop what part of the frame is still queued; the write has failed either way.
      (void)tcflush(device_->handle, TCOFLUSH);
      return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiter{device_->handle, POLLOUT, 0};
    if (::poll(&waiter, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

void SerialPort::PurgeDriverInput() {
  if (device_->handle != SerialDevice::kInvalidHandle && tcflush(device_->handle, TCIFLUSH) != 0 &&
      IsLost(errno)) {
    isConnected_ = false;
  }
}

bool SerialPort::Drain() {
  if (device_->handle == SerialDevice::kInvalidHandle) return false;
  while (tcdrain(device_->handle) != 0) {
    if (errno == EINTR) continue;
    if (IsLost(errno)) isConnected_ = false;
    return false;
  }
  return true;
}

}  // namespace tarvix
