// The socket calls on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
// After <winsock2.h>, which they need.
#include <mstcpip.h>

#include <algorithm>

#include "hub/hub_link.h"
#include "hub/sockets.h"

namespace tarvix::sockets {
namespace {

// Serves three sources of codes: WSAGetLastError, the connect event's error slot and SO_ERROR.
// Both of the latter hold 0 on success, hence the kNone case. A code not listed becomes kOther,
// which callers read as a lost connection.
Error ErrorOf(int error) {
  switch (error) {
    case 0:
      return Error::kNone;
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
      return Error::kWouldBlock;
    case WSAEINTR:
      return Error::kInterrupted;
    case WSAECONNREFUSED:
      return Error::kRefused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
      return Error::kUnreachable;
    case WSAETIMEDOUT:
      return Error::kTimedOut;
    default:
      return Error::kOther;
  }
}

// SOCKET is unsigned and Handle signed; kNoHandle (-1) converts to the same bits as
// INVALID_SOCKET.
SOCKET Native(Handle socket) {
  return static_cast<SOCKET>(socket);
}

// Winsock for the life of the process: started at the first connect, ended at exit.
class Winsock {
 public:
  Winsock() {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    // WSACleanup has to balance a successful WSAStartup, so a failed start is not undone.
    if (started_) (void)WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace

bool Start() {
  // A function-local static is initialised once even when threads race here. A failed start is
  // remembered too: later calls return false without trying again.
  static const Winsock winsock;
  return winsock.Started();
}

Handle OpenStream(int family) {
  const SOCKET socket =
      WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return kNoHandle;
  u_long nonBlocking = 1;
  // StartConnect, Receive and Send count on calls that return at once, so a socket that stays
  // blocking is closed rather than handed out.
  if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
    (void)closesocket(socket);
    return kNoHandle;
  }
  return static_cast<Handle>(socket);
}

void Close(Handle socket) {
  (void)closesocket(Native(socket));
}

Error StartConnect(Handle socket, const sockaddr* address, std::size_t length) {
  // On a non-blocking socket a connect under way fails with WSAEWOULDBLOCK, which comes back as
  // kWouldBlock and sends the caller on to WaitConnected.
  if (connect(Native(socket), address, static_cast<int>(length)) == 0) return Error::kNone;
  return LastError();
}

// The connect's own event beside the abort's: WSAEventSelect reports the connect's end with
// its error, and the socket goes back to plain non-blocking use afterwards.
Error WaitConnectedOrAborted(Handle socket, std::chrono::milliseconds timeout, Handle abort) {
  const WSAEVENT connected = WSACreateEvent();
  if (connected == WSA_INVALID_EVENT) return LastError();
  Error error = Error::kNone;
  if (WSAEventSelect(Native(socket), connected, FD_CONNECT) != 0) {
    error = LastError();
  } else {
    // The order sets the priority: with both handles signalled the wait reports the lower index,
    // so a connect that has already ended wins over an abort.
    const HANDLE waits[2] = {connected, reinterpret_cast<HANDLE>(abort)};
    // The clamp matters because a negative count cast to DWORD turns huge: -1 would become
    // INFINITE and the wait would have no time limit.
    const DWORD ms = static_cast<DWORD>(std::max<long long>(timeout.count(), 0));
    const DWORD got = WaitForMultipleObjects(2, waits, FALSE, ms);
    WSANETWORKEVENTS events{};
    if (got == WAIT_TIMEOUT) {
      error = Error::kTimedOut;
    } else if (got == WAIT_OBJECT_0 + 1) {
      error = Error::kAborted;
    } else if (got != WAIT_OBJECT_0 ||
               WSAEnumNetworkEvents(Native(socket), connected, &events) != 0) {
      error = Error::kOther;
    } else if ((events.lNetworkEvents & FD_CONNECT) == 0) {
      error = Error::kOther;
    } else {
      error = ErrorOf(events.iErrorCode[FD_CONNECT_BIT]);
    }
    (void)WSAEventSelect(Native(socket), nullptr, 0);
  }
  (void)WSACloseEvent(connected);
  return error;
}

Error WaitConnected(Handle socket, std::chrono::milliseconds timeout, Handle abort) {
  // Only the event route can watch an abort handle, since select takes nothing but sockets.
  if (abort != kNoHandle) return WaitConnectedOrAborted(socket, timeout, abort);
  // Winsock reports a failed connect in the exception set, not as writable.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Native(socket), &writable);
  FD_SET(Native(socket), &failed);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval wait{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
  // Winsock ignores the first argument. A return above 0 says only that one of the two sets fired;
  // SO_ERROR below gives the reason.
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  if (ready == 0) return Error::kTimedOut;
  if (ready < 0) return LastError();
  int error = 0;
  int size = sizeof error;
  if (getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
      0) {
    return LastError();
  }
  if (error != 0) return ErrorOf(error);
  // No stored error, yet not writable: only the exception set fired, so the connect failed for a
  // reason that cannot be named.
  return FD_ISSET(Native(socket), &writable) ? Error::kNone : Error::kOther;
}

void TuneForHub(Handle socket, std::chrono::seconds deadPeer) {
  const BOOL on = TRUE;
  (void)setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
  // As on POSIX: probes after a third of the time without traffic.
  const auto idle = static_cast<ULONG>(
      std::max<long long>(std::chrono::milliseconds(deadPeer).count() / 3, 1000));
  tcp_keepalive probes{1, idle, idle / 2};
  // WSAIoctl requires a place for the count when the call is not overlapped, though nothing here
  // reads it.
  DWORD returned = 0;
  (void)WSAIoctl(Native(socket), SIO_KEEPALIVE_VALS, &probes, sizeof probes, nullptr, 0, &returned,
                 nullptr, nullptr);
  // Unacknowledged requests end the connection after this many seconds (TCP_MAXRT).
  constexpr int kMaxRetransmitOption = 5;
  const DWORD seconds = static_cast<DWORD>(deadPeer.count());
  (void)setsockopt(Native(socket), IPPROTO_TCP, kMaxRetransmitOption,
                   reinterpret_cast<const char*>(&seconds), sizeof seconds);
}

long Receive(Handle socket, uint8_t* into, std::size_t size) {
  // No per-call flag is needed as on POSIX, because OpenStream made the socket non-blocking. With
  // nothing to read this returns -1 and LastError() gives kWouldBlock.
  return recv(Native(socket), reinterpret_cast<char*>(into), static_cast<int>(size), 0);
}

long Send(Handle socket, const uint8_t* bytes, std::size_t size) {
  // May take fewer bytes than `size`; the count returned tells how far it got.
  return send(Native(socket), reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0);
}

Error LastError() {
  // Ask right after the failed call, on the same thread: the code is kept per thread and a later
  // Winsock call may replace it.
  return ErrorOf(WSAGetLastError());
}

std::size_t Queued(Handle socket) {
  u_long queued = 0;
  if (ioctlsocket(Native(socket), FIONREAD, &queued) != 0) return 0;
  return queued;
}

int WaitReady(Handle socket, bool forWriting, std::chrono::milliseconds timeout) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(Native(socket), &ready);
  // A negative timeout becomes 0, a plain look without waiting. 1500 ms becomes 1500000
  // microseconds, split below into 1 s and 500000 microseconds.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::max(timeout, {})).count();
  timeval wait{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
  const int got =
      select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, nullptr, &wait);
  return got < 0 ? -1 : got > 0 ? 1 : 0;
}

}  // namespace tarvix::sockets

namespace tarvix {

// A manual-reset event: once set, it stays set for every wait.
OpenAbort::OpenAbort() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;  // then nothing can be aborted
  wait_ = reinterpret_cast<std::intptr_t>(event);
  // One event serves both ends, unlike the POSIX pipe with its two descriptors, so the destructor
  // must close it just once.
  raise_ = wait_;
}

OpenAbort::~OpenAbort() {
  if (wait_ != -1) (void)CloseHandle(reinterpret_cast<HANDLE>(wait_));
}

void OpenAbort::Abort() {
  // Setting an event that is already set changes nothing, so repeated calls do no harm. One raised
  // before the wait begins still counts, as no wait resets it.
  if (raise_ != -1) (void)SetEvent(reinterpret_cast<HANDLE>(raise_));
}

}  // namespace tarvix
