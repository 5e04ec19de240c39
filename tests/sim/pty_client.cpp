/*
 * Plays the client on a pty slave: it opens and configures the line, sends raw bytes and collects
 * replies under a deadline. Both open methods set O_NONBLOCK, and the reading methods rely on it:
 * read takes what is queued, and poll does any waiting. ReadReply builds on Read, asking for a few
 * bytes at a time until the header tells how long the reply is. The object owns a single
 * descriptor, which Close or the next open releases.
 */
#include "pty_client.h"
#include "hub/termios_speed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvix::simtest {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string PtyClient::Open(const std::string& path, uint32_t baud, uint8_t parityCode) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return "open " + path + ": " + std::strerror(errno);
  // Later opens of the slave now fail with EBUSY unless privileged. A failure from here on leaves
  // fd_ open until Close.
  if (ioctl(fd_, TIOCEXCL) != 0) return std::string("TIOCEXCL: ") + std::strerror(errno);
  if (!Configure(baud, parityCode)) return std::string("termios: ") + std::strerror(errno);
  tcflush(fd_, TCIOFLUSH);
  return {};
}

std::string PtyClient::OpenAsIs(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return "open " + path + ": " + std::strerror(errno);
  return {};
}

bool PtyClient::Configure(uint32_t baud, uint8_t parityCode) {
  termios line{};
  if (tcgetattr(fd_, &line) != 0) return false;
  cfmakeraw(&line);
  line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  line.c_cflag |= CS8 | CLOCAL | CREAD;
  // Without parity a second stop bit takes its place, so a character is 11 bits in each mode: 1 +
  // 8 + 2 or 1 + 8 + 1 + 1.
  if (parityCode == 0) line.c_cflag |= CSTOPB;
  if (parityCode == 1) line.c_cflag |= PARENB | PARODD;
  if (parityCode == 2) line.c_cflag |= PARENB;
  cfsetispeed(&line, TermiosSpeed(baud));
  cfsetospeed(&line, TermiosSpeed(baud));
  if (tcsetattr(fd_, TCSANOW, &line) == 0) return true;
  // A pty drops PARENB; when nothing else changed, glibc reports that as EINVAL although the
  // rest was applied. Accept it when the settings read back are the ones asked for.
  if (errno != EINVAL) return false;
  termios now{};
  // PARENB is left out of the comparison because the pty drops it.
  constexpr tcflag_t kLine = CSIZE | PARODD | CSTOPB;
  return tcgetattr(fd_, &now) == 0 && cfgetospeed(&now) == cfgetospeed(&line) &&
         (now.c_cflag & kLine) == (line.c_cflag & kLine);
}

void PtyClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PtyClient::Send(std::span<const uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> PtyClient::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<uint8_t> bytes;
  const auto deadline = Clock::now() + timeout;
  while (bytes.size() < count) {
    uint8_t buffer[512];
    // Never asks for more than is still missing, so bytes of a following reply stay queued.
    const std::size_t want = std::min(sizeof buffer, count - bytes.size());
    const ssize_t got = ::read(fd_, buffer, want);
    if (got > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd waiter{fd_, POLLIN, 0};
    if (::poll(&waiter, 1, static_cast<int>(left.count())) <= 0) break;
    if ((waiter.revents & POLLIN) == 0) break;  // hung up
  }
  return bytes;
}

std::vector<uint8_t> PtyClient::ReadReply(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto left = [&] {
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
  };
  std::vector<uint8_t> reply = Read(2, left());
  if (reply.size() < 2) return {};
  std::size_t rest = 6;  // an echo
  // An exception reply has 3 bytes left, its code and the CRC, 5 in all; an echo has 6, making 8.
  if (reply[1] & 0x80) {
    rest = 3;
  } else if (reply[1] == 0x03) {
    const std::vector<uint8_t> count = Read(1, left());
    if (count.empty()) return {};
    reply.push_back(count[0]);
    // The data and 2 bytes of CRC: a count of 240 leaves 242, for 245 in all.
    rest = count[0] + 2u;
  }
  const std::vector<uint8_t> tail = Read(rest, left());
  if (tail.size() < rest) return {};
  reply.insert(reply.end(), tail.begin(), tail.end());
  return reply;
}

std::vector<uint8_t> PtyClient::TakeQueued() {
  std::vector<uint8_t> bytes;
  uint8_t buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;
    }
  }
}

}  // namespace tarvix::simtest
