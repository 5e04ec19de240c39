// A serial device server in raw TCP mode on the loopback, for tests and benchmarks: it listens
// on 127.0.0.1, serves one connection at a time, carries its bytes to a serial device (the
// simulated hub's pty, at 38400 baud, no parity, two stop bits) and hands the device's bytes
// back in pieces of a few bytes, as gateways do. Stop() is the server going away: the
// connection is closed and the port refuses until Start() again. Linux only.
//
// Threads: Start, Stop and the destructor from one thread; the rest from any.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/serial_port.h"
#include "hub/serial_port_internal.h"

namespace tarvix::testing {

class TcpRelay {
 public:
  struct Options {
    std::string device;         // empty: nothing behind the listener, requests go nowhere
    std::size_t pieceSize = 0;  // bytes per send to the client; 0 for as read
    std::chrono::microseconds pieceGap{0};
  };

  explicit TcpRelay(Options options) : options_(std::move(options)) {}
  ~TcpRelay() { Stop(); }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  // Listens on `port`, or on one the system picks when 0 (then Port() says which); the same
  // port again after a Stop(). False with a reason.
  bool Start(std::string* error, uint16_t port = 0) {
    if (!options_.device.empty()) {
      device_ = std::make_unique<SerialPort>(options_.device, 38400, kNoParity, kTwoStopBits,
                                             std::chrono::milliseconds(0));
      if (!device_->IsConnected()) return Fail(error, "the device did not open");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
      return Fail(error, std::string("cannot listen: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  void Stop() {
    if (thread_.joinable()) {
      (void)!write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int* fd : {&listener_, &client_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    device_.reset();
  }

  uint16_t Port() const { return port_; }
  std::string Name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // Blocks until `count` connections have been taken in all, or the time is up.
  bool WaitForConnections(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
  }

 private:
  bool Fail(std::string* error, const std::string& why) {
    *error = why;
    Stop();
    return false;
  }

  int DeviceFd() const { return device_ ? device_->Device().handle : -1; }

  void Serve() {
    std::vector<uint8_t> bytes(4096);
    for (;;) {
      pollfd waits[] = {{wake_[0], POLLIN, 0},
                        {listener_, POLLIN, 0},
                        {client_, POLLIN, 0},
                        {DeviceFd(), POLLIN, 0}};
      if (poll(waits, 4, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[0].revents) return;
      if (waits[1].revents & POLLIN) Accept();
      if (client_ >= 0 && (waits[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t got = recv(client_, bytes.data(), bytes.size(), 0);
        if (got <= 0) {
          close(client_);
          client_ = -1;
        } else if (DeviceFd() >= 0) {
          (void)!write(DeviceFd(), bytes.data(), static_cast<std::size_t>(got));
        }
      }
      if (DeviceFd() >= 0 && (waits[3].revents & POLLIN)) {
        const ssize_t got = read(DeviceFd(), bytes.data(), bytes.size());
        if (got > 0 && client_ >= 0) SendInPieces(bytes.data(), static_cast<std::size_t>(got));
      }
    }
  }

  void Accept() {
    const int taken = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (taken < 0) return;
    if (client_ >= 0) close(client_);  // one connection at a time, the newest
    client_ = taken;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    changed_.notify_all();
  }

  void SendInPieces(const uint8_t* data, std::size_t size) {
    const std::size_t piece = options_.pieceSize == 0 ? size : options_.pieceSize;
    for (std::size_t at = 0; at < size; at += piece) {
      if (at > 0) std::this_thread::sleep_for(options_.pieceGap);
      if (send(client_, data + at, std::min(piece, size - at), MSG_NOSIGNAL) < 0) return;
    }
  }

  const Options options_;
  std::unique_ptr<SerialPort> device_;
  int listener_ = -1;
  int client_ = -1;  // the serving thread's alone while it runs
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int connections_ = 0;  // guarded by mutex_
};

}  // namespace tarvix::testing
