// The serial port on POSIX termios. Diagnostics go to standard output, as the hub tools
// have always printed them.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "hub/serial_port.h"
#include "hub/termios_speed.h"

namespace tarvix {
namespace {

using Clock = std::chrono::steady_clock;

std::string DevicePath(const std::string& name) {
  return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// USB adapters hold received bytes up to 16 ms unless asked not to; not every driver can.
void RequestLowLatency(int fd) {
#ifdef __linux__
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
  }
#else
  (void)fd;
#endif
}

// glibc reports EINVAL when the driver leaves a flag it cannot honour (a pty drops PARENB)
// and nothing else changed; the settings that matter may still all be in force.
bool TookSettings(int fd, const termios& wanted) {
  if (errno != EINVAL) return false;
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  constexpr tcflag_t kLine = CSIZE | PARODD | CSTOPB;
  return cfgetospeed(&now) == cfgetospeed(&wanted) &&
         (now.c_cflag & kLine) == (wanted.c_cflag & kLine);
}

}  // namespace

void SerialPort::Open() {
  const std::string name = portName.Get();
  const std::string path = DevicePath(name);
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      std::printf("ERROR: Handle was not attached. Reason: %s not available\n", name.c_str());
      std::fflush(stdout);
    } else {
      Print("ERROR!!!");
    }
    return;
  }
  // TIOCEXCL does not stop root; the flock does, for every process that takes it too.
  if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    Print("ERROR!!!");
    return;
  }
  handle = fd;

  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    Print("failed to get current serial parameters");
    CloseHandle();  // a device we cannot configure is released at once
    return;
  }
  cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  if (parity == kOddParity) settings.c_cflag |= PARENB | PARODD;
  if (parity == kEvenParity) settings.c_cflag |= PARENB;
  if (stopBits == kTwoStopBits) settings.c_cflag |= CSTOPB;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, TermiosSpeed(baud));
  cfsetospeed(&settings, TermiosSpeed(baud));
  if (tcsetattr(fd, TCSANOW, &settings) != 0 && !TookSettings(fd, settings)) {
    Print("ALERT: could not set Serial port parameters\n");
    CloseHandle();
    return;
  }
  // Some devices (a pty among them) have no modem lines; DTR off is then moot.
  int dtr = TIOCM_DTR;
  ioctl(fd, TIOCMBIC, &dtr);
  RequestLowLatency(fd);
  isConnected = true;
  tcflush(fd, TCIOFLUSH);
}

void SerialPort::CloseHandle() {
  if (handle == kInvalidHandle) return;
  // Exclusive mode outlives the descriptor on some devices (a pty keeps it while its master is
  // open); release it so the next open of the same device works.
  ioctl(handle, TIOCNXCL);
  ::close(handle);
  handle = kInvalidHandle;
}

std::size_t SerialPort::DriverQueue() const {
  int queued = 0;
  if (handle == kInvalidHandle || ioctl(handle, FIONREAD, &queued) != 0) return 0;
  return static_cast<std::size_t>(std::max(queued, 0));
}

std::size_t SerialPort::FetchQueued() {
  const std::size_t queued = DriverQueue();
  commStatus.inQueue = static_cast<uint32_t>(queued);
  if (queued == 0) return 0;
  for (;;) {
    const ssize_t got = ::read(handle, received_.data(), std::min(queued, received_.size()));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    std::printf("last Error: %d\n", errno);
    std::fflush(stdout);
    if (errno == EIO) isConnected = false;  // the device went away
    return 0;
  }
}

bool SerialPort::WaitDriver(std::chrono::milliseconds timeout) {
  if (handle == kInvalidHandle) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiter{handle, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A hung-up device reports readable forever; only queued bytes are worth reading.
    if (waiter.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      if (DriverQueue() > 0) return true;
      isConnected = false;  // an unplugged adapter, a closed pty
      return false;
    }
    if (waiter.revents & POLLIN) return true;
  }
}

bool SerialPort::WriteFrame(const Frame& frame) {
  if (handle == kInvalidHandle) return false;
  // A frame is tiny; a line that cannot take it within this time is stuck.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t wrote = ::write(handle, frame.data() + sent, frame.size() - sent);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) {
      if (errno == EIO) isConnected = false;
      tcflush(handle, TCOFLUSH);
      return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiter{handle, POLLOUT, 0};
    ::poll(&waiter, 1, static_cast<int>(left.count()));
  }
  return true;
}

void SerialPort::PurgeDriverInput() {
  if (handle != kInvalidHandle) tcflush(handle, TCIFLUSH);
}

bool SerialPort::Drain() {
  if (handle == kInvalidHandle) return false;
  while (tcdrain(handle) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace tarvix
