// The socket calls on POSIX.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hub/hub_link.h"
#include "hub/sockets.h"

namespace tarvix::sockets {
namespace {

Error ErrorOf(int error) {
  switch (error) {
    case 0:
      return Error::kNone;
    case EINPROGRESS:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return Error::kWouldBlock;
    case EINTR:
      return Error::kInterrupted;
    case ECONNREFUSED:
      return Error::kRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return Error::kUnreachable;
    case ETIMEDOUT:
      return Error::kTimedOut;
    default:
      return Error::kOther;
  }
}

int Fd(Handle socket) {
  return static_cast<int>(socket);
}

void SetOption(Handle socket, int level, int name, int value) {
  (void)setsockopt(Fd(socket), level, name, &value, sizeof value);
}

}  // namespace

bool Start() {
  return true;
}

Handle OpenStream(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd < 0 ? kNoHandle : fd;
}

void Close(Handle socket) {
  // The descriptor is released even when close reports an error; nothing is left to retry.
  (void)::close(Fd(socket));
}

Error StartConnect(Handle socket, const sockaddr* address, std::size_t length) {
  int result;
  do {
    result = ::connect(Fd(socket), address, static_cast<socklen_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Error::kNone : ErrorOf(errno);
}

Error WaitConnected(Handle socket, std::chrono::milliseconds timeout, Handle abort) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd waits[2] = {{Fd(socket), POLLOUT, 0}, {Fd(abort), POLLIN, 0}};
  int ready = 0;
  do {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ready = ::poll(waits, abort == kNoHandle ? 1 : 2,
                   static_cast<int>(std::max<long long>(left.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return ErrorOf(errno);
  if (ready == 0) return Error::kTimedOut;
  if (waits[1].revents != 0) return Error::kAborted;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return ErrorOf(errno);
  return error == 0 ? Error::kNone : ErrorOf(error);
}

void TuneForHub(Handle socket, std::chrono::seconds deadPeer) {
  SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
  // Probes begin after a third of the time without traffic; a connection that is polled has
  // none of that, and its unacknowledged requests end it instead.
  const int idle = static_cast<int>(std::max<long long>(deadPeer.count() / 3, 1));
  SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
  SetOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, idle);
  SetOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, std::max(idle / 2, 1));
  SetOption(socket, IPPROTO_TCP, TCP_KEEPCNT, 3);
#endif
#ifdef TCP_USER_TIMEOUT
  SetOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT,
            static_cast<int>(std::chrono::milliseconds(deadPeer).count()));
#endif
}

long Receive(Handle socket, uint8_t* into, std::size_t size) {
  return static_cast<long>(::recv(Fd(socket), into, size, MSG_DONTWAIT));
}

long Send(Handle socket, const uint8_t* bytes, std::size_t size) {
  // A peer that has gone fails the write with EPIPE instead of stopping the program.
  return static_cast<long>(::send(Fd(socket), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

Error LastError() {
  return ErrorOf(errno);
}

std::size_t Queued(Handle socket) {
  int queued = 0;
  if (ioctl(Fd(socket), FIONREAD, &queued) != 0) return 0;
  return static_cast<std::size_t>(std::max(queued, 0));
}

int WaitReady(Handle socket, bool forWriting, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiter{Fd(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&waiter, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    // A reset or closed connection is readable: the read that follows finds out which. A
    // failed connect shows as an error, which SO_ERROR then names.
    return 1;
  }
}

}  // namespace tarvix::sockets

namespace tarvix {

// A pipe whose byte is never read: once written, its read end stays readable for every wait.
OpenAbort::OpenAbort() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then nothing can be aborted
  wait_ = fds[0];
  raise_ = fds[1];
}

OpenAbort::~OpenAbort() {
  for (const std::intptr_t fd : {wait_, raise_}) {
    if (fd >= 0) (void)::close(static_cast<int>(fd));
  }
}

void OpenAbort::Abort() {
  if (raise_ < 0) return;
  const char byte = 1;
  // A full pipe is raised already.
  [[maybe_unused]] const ssize_t wrote = ::write(static_cast<int>(raise_), &byte, 1);
}

}  // namespace tarvix
