// What every link shares: the process-wide port name, the open errors' words, the factory.
#include "hub/hub_link.h"

#include "hub/serial_port.h"
#include "hub/tcp_port.h"

namespace tarvix {

PortName portName;

bool PortName::Set(std::string_view name) {
  // The size test is strict, so with kCapacity at 256 the longest name taken has 255 characters.
  // Both tests read only the argument and need no lock.
  if (name.empty() || name.size() >= kCapacity) return false;
  std::lock_guard lock(mutex_);
  name_.assign(name);
  return true;
}

// Returns a copy made under the lock, so the caller's string stays intact when another thread
// calls Set.
std::string PortName::Get() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string_view DescribeOpenError(OpenError error) {
  switch (error) {
    case OpenError::kNone:
      return "open";
    case OpenError::kNotFound:
      return "not found";
    case OpenError::kBusy:
      return "held by another program";
    case OpenError::kNotSerial:
      return "not a serial device";
    case OpenError::kPermission:
      return "permission denied";
    case OpenError::kCannotConfigure:
      return "cannot be configured";
    case OpenError::kBadNetworkName:
      return "not a network port: tcp://HOST:PORT";
    case OpenError::kHostNotFound:
      return "host not found";
    case OpenError::kConnectionRefused:
      return "connection refused";
    case OpenError::kNoRoute:
      return "no route to the host";
    case OpenError::kConnectTimeout:
      return "no answer to the connect";
    case OpenError::kConnectFailed:
      return "cannot connect";
  }
  return "unknown";
}

bool IsNetworkPortName(std::string_view name) {
  return name.starts_with(kNetworkPortPrefix);
}

// The pointer is never null, even when the port did not open: the link object itself carries the
// failure. The caller owns it.
std::unique_ptr<HubLink> OpenHubLink(const std::string& name, uint32_t baud, uint8_t parity,
                                     uint8_t stopBits, std::chrono::milliseconds settle,
                                     const OpenAbort* abort) {
  // Each kind of link gets only the wait control it uses: abort goes to the TCP connect, settle to
  // the serial port.
  if (IsNetworkPortName(name)) {
    return std::make_unique<TcpPort>(name, baud, parity, stopBits, abort);
  }
  return std::make_unique<SerialPort>(name, baud, parity, stopBits, settle);
}

}  // namespace tarvix
