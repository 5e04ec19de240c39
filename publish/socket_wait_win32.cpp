/*
 * Waits with WSAPoll() on a loopback UDP socket connected to itself and, when one is given, the
 * MQTT client's socket. Wake sends a one-byte datagram that ends the current or the next Wait, and
 * Wait receives until nothing is left. The two functions at the end sort the same Winsock codes,
 * one into text and one into a kind, and must be changed together.
 */
#include <winsock2.h>

#include <algorithm>
#include <cstring>

#include "publish/socket_wait.h"

namespace tarvix::publish {
namespace {

SOCKET AsSocket(long long s) {
  return static_cast<SOCKET>(s);
}

}  // namespace

SocketWait::SocketWait() {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    error_ = "no wake-up socket: error " + std::to_string(WSAGetLastError());
    return;
  }
  // The port stays 0, so that bind lets the system pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  u_long nonBlocking = 1;
  // The order matters: bind gets the port, getsockname reads it back into `address`, and connect
  // aims the socket at that address. Connected, it also takes datagrams from itself alone.
  // Non-blocking mode lets the drain loop in Wait end on an empty socket.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    // The error is read before closesocket, which may replace it.
    error_ = "no wake-up socket: error " + std::to_string(WSAGetLastError());
    closesocket(s);
    return;
  }
  // One socket that sends to itself is both ends.
  readEnd_ = static_cast<long long>(s);
  writeEnd_ = readEnd_;
}

SocketWait::~SocketWait() {
  // Both ends are one handle, so it is closed once.
  if (readEnd_ >= 0) closesocket(AsSocket(readEnd_));
}

void SocketWait::Wake() {
  const char byte = 1;
  send(AsSocket(writeEnd_), &byte, 1, 0);  // a full buffer already holds a wake-up
}

SocketWait::Ready SocketWait::Wait(int socket, bool wantWrite, std::chrono::milliseconds timeout) {
  WSAPOLLFD fds[2] = {};
  fds[0].fd = AsSocket(readEnd_);
  fds[0].events = POLLRDNORM;
  // A negative `socket` turns into a meaningless handle here, but the count of 1 passed to WSAPoll
  // keeps this entry out of the wait.
  fds[1].fd = static_cast<SOCKET>(socket);
  fds[1].events = static_cast<short>(POLLRDNORM | (wantWrite ? POLLWRNORM : 0));
  // Held to 0 to 60000 ms, since a negative timeout would wait without end.
  const int ms = static_cast<int>(std::clamp<long long>(timeout.count(), 0, 60000));
  Ready ready;
  if (WSAPoll(fds, socket >= 0 ? 2 : 1, ms) <= 0) return ready;
  if (fds[0].revents & POLLRDNORM) {
    char drain[64];
    while (recv(AsSocket(readEnd_), drain, sizeof drain, 0) > 0) {
    }
  }
  if (socket < 0) return ready;
  // A hang-up or an error counts as readable, so that the caller goes on to read and meets it.
  ready.readable = fds[1].revents & (POLLRDNORM | POLLHUP | POLLERR);
  ready.writable = fds[1].revents & POLLWRNORM;
  if (fds[1].revents & (POLLERR | POLLHUP)) {
    int size = sizeof ready.error;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&ready.error), &size) != 0) {
      ready.error = 0;
    }
  }
  return ready;
}

std::string DescribeSocketError(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return "connection refused";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return "no route to the broker";
    case WSAETIMEDOUT:
      return "no answer from the broker";
    default:
      // The number itself, because strerror knows the C library's codes and not Winsock's.
      return "socket error " + std::to_string(code);
  }
}

BrokerProblem SocketProblem(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return BrokerProblem::kRefused;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return BrokerProblem::kNoRoute;
    case WSAETIMEDOUT:
      return BrokerProblem::kNoAnswer;
    default:
      return BrokerProblem::kOther;
  }
}

}  // namespace tarvix::publish
