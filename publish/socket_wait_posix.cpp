/*
 * Waits with poll() on a non-blocking pipe and, when one is given, the MQTT client's socket. Wake
 * writes a byte that ends the current or the next Wait, and Wait empties the pipe, so many
 * wake-ups end only one wait. The two functions at the end sort the same errno values, one into
 * text and one into a kind, and must be changed together.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "publish/socket_wait.h"

namespace tarvix::publish {

SocketWait::SocketWait() {
  int fds[2];
  // Both ends need O_NONBLOCK: Wake must not stall on a full pipe, and the drain loop in Wait ends
  // only when a read finds the pipe empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("no pipe: ") + std::strerror(errno);
    return;
  }
  readEnd_ = fds[0];
  writeEnd_ = fds[1];
}

SocketWait::~SocketWait() {
  if (readEnd_ >= 0) close(static_cast<int>(readEnd_));
  if (writeEnd_ >= 0) close(static_cast<int>(writeEnd_));
}

void SocketWait::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t ignored = write(static_cast<int>(writeEnd_), &byte, 1);
}

SocketWait::Ready SocketWait::Wait(int socket, bool wantWrite, std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{static_cast<int>(readEnd_), POLLIN, 0},
                   {socket, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
  // A negative timeout would make poll() wait without end, so it becomes 0; 90000 ms becomes
  // 60000, and the caller sees an early return with nothing ready.
  const int ms = static_cast<int>(std::clamp<long long>(timeout.count(), 0, 60000));
  Ready ready;
  if (poll(fds, socket >= 0 ? 2 : 1, ms) <= 0) return ready;  // EINTR: the caller loops
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (read(static_cast<int>(readEnd_), drain, sizeof drain) > 0) {
    }
  }
  if (socket < 0) return ready;
  // A hang-up or an error counts as readable, so that the caller goes on to read and meets it.
  ready.readable = fds[1].revents & (POLLIN | POLLHUP | POLLERR);
  ready.writable = fds[1].revents & POLLOUT;
  if (fds[1].revents & (POLLERR | POLLHUP)) {
    socklen_t size = sizeof ready.error;
    // Reading SO_ERROR also clears it: this Ready is the one that carries the error.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &ready.error, &size) != 0) ready.error = 0;
  }
  return ready;
}

std::string DescribeSocketError(int code) {
  switch (code) {
    case ECONNREFUSED:
      return "connection refused";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "no route to the broker";
    case ETIMEDOUT:
      return "no answer from the broker";
    default:
      return std::strerror(code);
  }
}

BrokerProblem SocketProblem(int code) {
  switch (code) {
    case ECONNREFUSED:
      return BrokerProblem::kRefused;
    case EHOSTUNREACH:
    case ENETUNREACH:
      return BrokerProblem::kNoRoute;
    case ETIMEDOUT:
      return BrokerProblem::kNoAnswer;
    default:
      return BrokerProblem::kOther;
  }
}

}  // namespace tarvix::publish
