// A TCP connection to a serial device server in raw mode, named "tcp://HOST:PORT": the hub's
// RTU frames travel as they are on the line, with no MBAP header.
//
// Errors, as for every link (hub/hub_link.h): construction never throws and gives up on the
// connect after kConnectTimeout (the system's own can take two minutes); OpenFailure() tells a
// bad name, an unknown host, a refusal, an unreachable network and a time-out apart. A
// connection that the server closes or resets, or whose peer stays silent to keep-alive
// probes or retransmissions for about kDeadPeerTime, is a lost link. The host's name is
// resolved by the system, which has time-outs of its own.
//
// Threads: no lock inside; callers keep apart through SharedPort (hub/transactions.h).
// IsConnected() may be asked from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hub/hub_link.h"

namespace tarvix {

struct NetworkAddress {
  std::string host;  // a name, IPv4, or IPv6 without its brackets
  uint16_t port = 0;
  bool operator==(const NetworkAddress&) const = default;
};

// "tcp://gateway:4001", "tcp://10.0.0.7:4001", "tcp://[fe80::1]:4001"; nullopt for anything
// else, a port outside 1 to 65535 among it.
std::optional<NetworkAddress> ParseNetworkPortName(std::string_view name);

// The socket and its receive buffer, in tcp_port.cpp.
struct TcpSocket;

class TcpPort final : public HubLink {
 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{3000};
  static constexpr std::chrono::seconds kDeadPeerTime{10};

  // Connects to `name`. The line settings are the hub's, as the device server should be set;
  // they size the reply budgets and are applied to nothing. An `abort` raised meanwhile ends
  // the connect at once.
  TcpPort(std::string name, uint32_t baud, uint8_t parity, uint8_t stopBits,
          const OpenAbort* abort = nullptr);
  ~TcpPort() override;
  TcpPort(const TcpPort&) = delete;
  TcpPort& operator=(const TcpPort&) = delete;

  bool IsConnected() const override { return isConnected_.load(std::memory_order_relaxed); }
  OpenError OpenFailure() const override { return openError_; }
  bool IsNetwork() const override { return true; }
  uint32_t Baud() const override { return baud_; }
  uint8_t Parity() const override { return parity_; }
  uint8_t StopBits() const override { return stopBits_; }

  int ReadByte(uint8_t* byte) override;
  std::size_t QueuedBytes() const override;
  bool WaitReadable(std::chrono::milliseconds timeout) override;
  bool WriteFrame(const Frame& frame) override;
  // Reads and drops whatever has arrived: a late reply to an earlier request among it.
  void DiscardInput() override;
  // True once the frame is written: the system sends it on, and only the device server knows
  // when it is on its line.
  bool Drain() override;
  void Close() override;

 private:
  OpenError Connect(const NetworkAddress& address, const OpenAbort* abort);
  // Reads what has arrived into `into`; the count. Finds a closed or reset connection.
  std::size_t Fetch(std::span<uint8_t> into);

  std::string name_;
  uint32_t baud_;
  uint8_t parity_;
  uint8_t stopBits_;
  // Cleared by the thread whose read or write finds the connection gone, read by any.
  std::atomic<bool> isConnected_{false};
  OpenError openError_ = OpenError::kNone;
  std::unique_ptr<TcpSocket> socket_;
};

}  // namespace tarvix
