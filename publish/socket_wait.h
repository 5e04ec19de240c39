// The publisher thread's one wait: on the MQTT client's socket and on a wake-up that other
// threads send without blocking. POSIX poll() on a pipe, or WSAPoll() on a loopback UDP socket
// that sends to itself (Windows has no pipe that a socket wait can watch).
#pragma once

#include <chrono>
#include <string>

#include "publish/publisher.h"

namespace tarvix::publish {

class SocketWait {
 public:
  SocketWait();  // on Windows after WSAStartup (the MQTT library's init does it)
  ~SocketWait();
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  // Empty when the wake-up could be made; otherwise why not.
  const std::string& Error() const { return error_; }

  // Any thread; never blocks. Wake-ups that come while nobody waits are kept for the next Wait.
  void Wake();

  struct Ready {
    bool readable = false;
    bool writable = false;
    int error = 0;  // the socket's pending error (a refused connect), as the system numbers it
  };
  // Waits until `socket` is ready as asked, a wake-up comes or `timeout` passes. A negative
  // `socket` waits for the wake-up alone.
  Ready Wait(int socket, bool wantWrite, std::chrono::milliseconds timeout);

 private:
  std::string error_;
  long long readEnd_ = -1;
  long long writeEnd_ = -1;
};

// A socket error as the operator reads it: "connection refused", "no route to the broker", ...
std::string DescribeSocketError(int code);
// The same error by its kind.
BrokerProblem SocketProblem(int code);

}  // namespace tarvix::publish
