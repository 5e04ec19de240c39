// The line to the hub, below the transactions: a serial port, or a TCP connection to a serial
// device server that carries the same RTU frames unchanged (no MBAP header).
//
// Errors. Opening never throws and never waits without bound. A link that did not open is not
// connected and names why in OpenFailure(); one that opened is connected until Close() or
// until one of its calls finds the device or the connection gone, and then stays unconnected:
// a new link must be opened (nothing reopens itself). Reads, waits and writes report failure
// by their return values, never by exceptions.
//
// Threads. A link holds no lock: its users keep apart through SharedPort (hub/transactions.h).
// IsConnected() alone may be asked from any thread at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "hub/frames.h"

namespace tarvix {

// Process-wide name of the hub's port ("ttyUSB0", "/dev/ttyUSB0", a pty path, "COM3",
// "tcp://gateway:4001").
class PortName {
 public:
  // Room for a full device path; longer names are refused, never cut.
  static constexpr std::size_t kCapacity = 256;

  // Returns false (and keeps the old name) when the name is empty or does not fit.
  bool Set(std::string_view name);
  std::string Get() const;

 private:
  mutable std::mutex mutex_;
  std::string name_;
};

extern PortName portName;

// Why a link did not open. The window and the tools choose their own words for these.
enum class OpenError {
  kNone,
  kNotFound,
  kBusy,       // held by another program
  kNotSerial,  // a regular file, a folder, /dev/null
  kPermission,
  kCannotConfigure,
  // A network port's own: the name, the host's address, then the connect.
  kBadNetworkName,  // tcp:// without a host, or without a port from 1 to 65535
  kHostNotFound,
  kConnectionRefused,  // the host is there, nothing listens on the port
  kNoRoute,            // network or host unreachable
  kConnectTimeout,     // no answer to the connect within kConnectTimeout
  kConnectFailed,      // any other refusal of the connect
};

// English, for the command-line tool: "not found", "connection refused", ...
std::string_view DescribeOpenError(OpenError error);

class HubLink {
 public:
  virtual ~HubLink() = default;

  virtual bool IsConnected() const = 0;
  // kNone once the link was opened, whatever happened after.
  virtual OpenError OpenFailure() const = 0;
  // True for a network port: the device server owns the serial line, so the line settings
  // given at the opening were not applied to anything and only size the reply budgets.
  virtual bool IsNetwork() const = 0;
  // The line settings the link was opened with: the hub's own.
  virtual uint32_t Baud() const = 0;
  virtual uint8_t Parity() const = 0;    // kNoParity, kOddParity, kEvenParity
  virtual uint8_t StopBits() const = 0;  // kOneStopBit, kTwoStopBits

  // Reads one byte if one is received; never waits. Returns 0 or 1.
  virtual int ReadByte(uint8_t* byte) = 0;
  // Bytes received and not yet read.
  virtual std::size_t QueuedBytes() const = 0;
  // Blocks until a byte is received or the time is up. False on time-out or a lost link.
  virtual bool WaitReadable(std::chrono::milliseconds timeout) = 0;
  // Writes all eight bytes within a bounded time.
  virtual bool WriteFrame(const Frame& frame) = 0;
  // Drops every byte received and not yet read.
  virtual void DiscardInput() = 0;
  // Returns once everything written has left this end of the link.
  virtual bool Drain() = 0;
  virtual void Close() = 0;
};

// Lets another thread end the opens it is handed to: a network port's connect under way gives
// up at once, and so does every one begun after Abort (it then fails as kConnectFailed). A
// serial port opens without a wait of its own, so it is not affected. The host's name is looked
// up by the system, whose own time-outs no abort shortens.
class OpenAbort {
 public:
  OpenAbort();
  ~OpenAbort();
  OpenAbort(const OpenAbort&) = delete;
  OpenAbort& operator=(const OpenAbort&) = delete;

  // Any thread; never blocks. Stays raised.
  void Abort();
  // What a socket wait watches besides the socket: a pipe's read end, or an event on Windows.
  std::intptr_t WaitHandle() const { return wait_; }

 private:
  std::intptr_t wait_ = -1;
  std::intptr_t raise_ = -1;
};

inline constexpr std::string_view kNetworkPortPrefix = "tcp://";

// True when `name` asks for a network port: it starts with kNetworkPortPrefix.
bool IsNetworkPortName(std::string_view name);

// Opens the port `name`: a network port for "tcp://HOST:PORT", otherwise the serial device.
// `settle` is waited after a serial port opened (see SerialPort); a network port's line is
// the device server's and long at rest. `abort`, when given, may end a connect under way.
// Check IsConnected() and OpenFailure() on the result.
std::unique_ptr<HubLink> OpenHubLink(const std::string& name, uint32_t baud, uint8_t parity,
                                     uint8_t stopBits, std::chrono::milliseconds settle,
                                     const OpenAbort* abort = nullptr);

}  // namespace tarvix
