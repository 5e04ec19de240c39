// A listener that takes no connection: its accept queue is filled by connections that nobody
// accepts, and Linux then drops the handshake of the next, as a host behind a firewall that
// drops does, so a connect to it gets no answer. (Windows refuses such a connection instead.)
// Linux only.
//
// Threads: Fill and FillWithOne from one thread at a time; Name from any.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hub/hub_link.h"
#include "hub/serial_port.h"

namespace tarvix::testing {

class HeldListener {
 public:
  // On `port` (one that a listener of before has just left, say), or on one the system picks.
  explicit HeldListener(uint16_t port = 0) : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                 listen(listener_, 0) == 0 &&
                 getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    name_ = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~HeldListener() {
    if (filler_ >= 0) close(filler_);
    close(listener_);
  }
  HeldListener(const HeldListener&) = delete;
  HeldListener& operator=(const HeldListener&) = delete;

  bool Listening() const { return listening_; }
  const std::string& Name() const { return name_; }

  // Fills the queue at once with one plain connection that nobody accepts: the queue of none
  // holds just that one, so the next connect gets no answer. False where it could not connect.
  bool FillWithOne() {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    return filler_ >= 0 && connect(filler_, reinterpret_cast<sockaddr*>(&address), size) == 0;
  }

  // Fills the queue until a connect finds it full, which waits out its time-out. The time of
  // that connect.
  std::chrono::steady_clock::duration Fill() {
    std::chrono::steady_clock::duration took{};
    for (int i = 0; i < 4; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      waiting_.push_back(OpenHubLink(name_, 38400, kNoParity, kTwoStopBits, {}));
      took = std::chrono::steady_clock::now() - begin;
      if (!waiting_.back()->IsConnected()) break;
    }
    return took;
  }
  OpenError LastFailure() const { return waiting_.back()->OpenFailure(); }

 private:
  int listener_;
  int filler_ = -1;
  bool listening_ = false;
  std::string name_;
  std::vector<std::unique_ptr<HubLink>> waiting_;
};

}  // namespace tarvix::testing
