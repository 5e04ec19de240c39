// The TCP port: the name, the connect with its time-out, and the byte stream as a link.
#include "hub/tcp_port.h"

// getaddrinfo is the same call on both; only its header differs.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "hub/link_buffer.h"
#include "hub/sockets.h"

namespace tarvix {

struct TcpSocket {
  sockets::Handle handle = sockets::kNoHandle;
  LinkBuffer received;
};

namespace {

using Clock = std::chrono::steady_clock;

OpenError OpenErrorOf(sockets::Error error) {
  switch (error) {
    case sockets::Error::kRefused:
      return OpenError::kConnectionRefused;
    case sockets::Error::kUnreachable:
      return OpenError::kNoRoute;
    case sockets::Error::kTimedOut:
      return OpenError::kConnectTimeout;
    default:
      return OpenError::kConnectFailed;
  }
}

// Closes the socket when a connect attempt fails.
class Attempt {
 public:
  explicit Attempt(int family) : handle_(sockets::OpenStream(family)) {}
  ~Attempt() {
    if (handle_ != sockets::kNoHandle) sockets::Close(handle_);
  }
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  sockets::Handle Get() const { return handle_; }
  sockets::Handle Release() { return std::exchange(handle_, sockets::kNoHandle); }

 private:
  sockets::Handle handle_;
};

// One address: the connect, waited for within `timeout` unless `abort` is raised.
sockets::Error ConnectTo(const addrinfo& address, std::chrono::milliseconds timeout,
                         sockets::Handle abort, sockets::Handle* connected) {
  Attempt attempt(address.ai_family);
  if (attempt.Get() == sockets::kNoHandle) return sockets::LastError();
  sockets::Error error = sockets::StartConnect(attempt.Get(), address.ai_addr,
                                               static_cast<std::size_t>(address.ai_addrlen));
  if (error == sockets::Error::kWouldBlock) {
    error = sockets::WaitConnected(attempt.Get(), timeout, abort);
  }
  if (error == sockets::Error::kNone) *connected = attempt.Release();
  return error;
}

}  // namespace

std::optional<NetworkAddress> ParseNetworkPortName(std::string_view name) {
  if (!IsNetworkPortName(name)) return std::nullopt;
  std::string_view rest = name.substr(kNetworkPortPrefix.size());
  NetworkAddress address;
  std::string_view portText;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos || close == 1 || rest.substr(close + 1, 1) != ":") {
      return std::nullopt;
    }
    address.host = rest.substr(1, close - 1);
    portText = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        rest.find_first_of(":/[]", colon + 1) != std::string_view::npos ||
        rest.substr(0, colon).find_first_of("/[]") != std::string_view::npos) {
      return std::nullopt;
    }
    address.host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
      port < 1 || port > 65535 || portText[0] == '+') {
    return std::nullopt;
  }
  address.port = static_cast<uint16_t>(port);
  return address;
}

TcpPort::TcpPort(std::string name, uint32_t baud, uint8_t parity, uint8_t stopBits,
                 const OpenAbort* abort)
    : name_(std::move(name)),
      baud_(baud),
      parity_(parity),
      stopBits_(stopBits),
      socket_(std::make_unique<TcpSocket>()) {
  const std::optional<NetworkAddress> address = ParseNetworkPortName(name_);
  openError_ = address ? Connect(*address, abort) : OpenError::kBadNetworkName;
  isConnected_ = openError_ == OpenError::kNone;
}

TcpPort::~TcpPort() {
  Close();
}

OpenError TcpPort::Connect(const NetworkAddress& address, const OpenAbort* abort) {
  if (!sockets::Start()) return OpenError::kConnectFailed;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  if (getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return OpenError::kHostNotFound;
  }
  // A name may stand for several addresses ("localhost": ::1 and 127.0.0.1); each is tried in
  // the system's order, and the last one's failure is the one named.
  sockets::Error error = sockets::Error::kOther;
  const sockets::Handle abortHandle = abort != nullptr ? abort->WaitHandle() : sockets::kNoHandle;
  for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
    error = ConnectTo(*each, kConnectTimeout, abortHandle, &socket_->handle);
    if (error == sockets::Error::kNone || error == sockets::Error::kAborted) break;
  }
  freeaddrinfo(found);
  if (error != sockets::Error::kNone) return OpenErrorOf(error);
  sockets::TuneForHub(socket_->handle, kDeadPeerTime);
  return OpenError::kNone;
}

void TcpPort::Close() {
  isConnected_ = false;
  if (socket_->handle == sockets::kNoHandle) return;
  sockets::Close(socket_->handle);
  socket_->handle = sockets::kNoHandle;
  socket_->received.Clear();
}

std::size_t TcpPort::Fetch(std::span<uint8_t> into) {
  if (socket_->handle == sockets::kNoHandle) return 0;
  // Read even when nothing seems queued: a connection the peer closed reads as readable with
  // no bytes, and only the read tells that end apart from a wait that was cut short.
  for (;;) {
    const long got = sockets::Receive(socket_->handle, into.data(), into.size());
    if (got > 0) return static_cast<std::size_t>(got);
    const sockets::Error error = got == 0 ? sockets::Error::kOther : sockets::LastError();
    if (error == sockets::Error::kInterrupted) continue;
    if (error != sockets::Error::kWouldBlock) isConnected_ = false;  // closed, reset, timed out
    return 0;
  }
}

int TcpPort::ReadByte(uint8_t* byte) {
  return socket_->received.Take(byte, [this](std::span<uint8_t> into) { return Fetch(into); });
}

std::size_t TcpPort::QueuedBytes() const {
  if (socket_->handle == sockets::kNoHandle) return socket_->received.Size();
  return socket_->received.Size() + sockets::Queued(socket_->handle);
}

bool TcpPort::WaitReadable(std::chrono::milliseconds timeout) {
  if (socket_->received.Size() > 0) return true;
  if (socket_->handle == sockets::kNoHandle || !IsConnected()) return false;
  const int ready = sockets::WaitReady(socket_->handle, false, timeout);
  if (ready < 0) isConnected_ = false;
  return ready > 0;
}

bool TcpPort::WriteFrame(const Frame& frame) {
  if (socket_->handle == sockets::kNoHandle || !IsConnected()) return false;
  // A frame is tiny; a connection that cannot take it within this time is stuck.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const long wrote = sockets::Send(socket_->handle, frame.data() + sent, frame.size() - sent);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    const sockets::Error error = sockets::LastError();
    if (error == sockets::Error::kInterrupted) continue;
    if (error != sockets::Error::kWouldBlock) {
      isConnected_ = false;  // reset, or the peer found dead
      return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || sockets::WaitReady(socket_->handle, true, left) < 0) return false;
  }
  return true;
}

void TcpPort::DiscardInput() {
  socket_->received.Clear();
  // What has arrived by now and no more: a peer that never stops sending must not hold the
  // request back. One read at least, which finds a connection the peer closed.
  std::size_t left = sockets::Queued(socket_->handle);
  std::array<uint8_t, 512> dropped{};
  std::size_t got = 0;
  do {
    got = Fetch(dropped);
    left -= std::min(left, got);
  } while (IsConnected() && got == dropped.size() && left > 0);
}

bool TcpPort::Drain() {
  return IsConnected();
}

}  // namespace tarvix
