// The few socket calls the TCP port makes, named once for POSIX sockets and Winsock; each
// platform's file (sockets_posix.cpp, sockets_win32.cpp) implements them. Private to hub/.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

struct sockaddr;

namespace tarvix::sockets {

using Handle = std::intptr_t;  // a file descriptor, or a SOCKET
inline constexpr Handle kNoHandle = -1;

// The errors the port tells apart, from errno or WSAGetLastError().
enum class Error {
  kNone,
  kWouldBlock,  // a connect under way, or nothing to read or room to write yet
  kInterrupted,
  kRefused,
  kUnreachable,
  kTimedOut,
  kAborted,  // an OpenAbort was raised
  kOther,    // a reset or closed connection among them: lost
};

// Winsock's start-up, once per process; always true on POSIX.
bool Start();
// A non-blocking TCP socket that writes raise no signal on; kNoHandle on failure.
Handle OpenStream(int family);
void Close(Handle socket);
// kNone, kWouldBlock (under way: WaitConnected), or why it failed at once.
Error StartConnect(Handle socket, const sockaddr* address, std::size_t length);
// The end of a connect under way: kNone, kTimedOut, kAborted once `abort` (an OpenAbort's
// WaitHandle, or kNoHandle) is raised, or why the peer refused.
Error WaitConnected(Handle socket, std::chrono::milliseconds timeout, Handle abort);
// No delay for the small request frames; keep-alive probes and a bound on unacknowledged
// data, so that a peer gone without a word is found within about `deadPeer`. Best effort.
void TuneForHub(Handle socket, std::chrono::seconds deadPeer);
// Bytes received, 0 when the peer closed the connection, -1 with LastError().
long Receive(Handle socket, uint8_t* into, std::size_t size);
long Send(Handle socket, const uint8_t* bytes, std::size_t size);
Error LastError();
// Bytes that have arrived and not been read (0 when unknown).
std::size_t Queued(Handle socket);
// 1 when the socket is readable (or writable), 0 on time-out, -1 on an error.
int WaitReady(Handle socket, bool forWriting, std::chrono::milliseconds timeout);

}  // namespace tarvix::sockets
