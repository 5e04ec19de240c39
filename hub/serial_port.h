// The serial port to the hub: a tty on POSIX (termios), a COM port on Windows.
//
// Errors, as for every link (hub/hub_link.h): construction never throws; a device that did not
// open or configure is not connected, OpenFailure() names why, and the hub link's diagnostic
// goes to standard error once. A device lost later (an unplugged adapter, a hung-up pty) is
// found by the read, wait or write that meets it; the port then stays unconnected and must be
// opened again, which Close() or the destructor make possible by releasing the device. The
// device's own line settings are put back on close.
//
// Threads: no lock inside; callers keep apart through SharedPort (hub/transactions.h).
// IsConnected() may be asked from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "hub/hub_link.h"
#include "hub/line_codes.h"

namespace tarvix {

// The platform's fields of an open port (handle, saved settings, receive buffer): in
// hub/serial_port_internal.h, for the port's own files and the tests of the platform.
struct SerialDevice;

class SerialPort final : public HubLink {
 public:
  static constexpr std::chrono::milliseconds kSettleTime{2000};

  // Opens the device `name` ("ttyUSB0", "/dev/ttyUSB0", "COM3"). The settle wait lets the hub's
  // line come to rest; only tests and the simulator demo pass less. No wait after a failure.
  SerialPort(std::string name, uint32_t baud, uint8_t parity, uint8_t stopBits,
             std::chrono::milliseconds settle = kSettleTime);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  bool IsConnected() const override { return isConnected_.load(std::memory_order_relaxed); }
  OpenError OpenFailure() const override { return openError_; }
  bool IsNetwork() const override { return false; }
  const std::string& Name() const { return name_; }
  uint32_t Baud() const override { return baud_; }
  uint8_t Parity() const override { return parity_; }
  uint8_t StopBits() const override { return stopBits_; }
  const SerialDevice& Device() const { return *device_; }

  // Whatever the driver holds is fetched in one read and handed out from the port's own
  // buffer, one byte per call; QueuedBytes counts the driver's queue and that buffer.
  int ReadByte(uint8_t* byte) override;
  std::size_t QueuedBytes() const override;
  bool WaitReadable(std::chrono::milliseconds timeout) override;
  // Partial writes are continued for a bounded time.
  bool WriteFrame(const Frame& frame) override;
  void DiscardInput() override;
  bool Drain() override;
  void Close() override;

 private:
  // The platform's half, in serial_port_posix.cpp or serial_port_win32.cpp.
  // Open, configure, flush. Leaves the device closed on failure.
  OpenError Open();
  // A read the platform refused: its error number on standard error; `lost` when the device is
  // gone.
  void ReadFailed(int error, bool lost);
  void CloseHandle();
  std::size_t DriverQueue() const;
  // Reads what the driver holds (at most the room of `into`) into it; the count.
  std::size_t FetchQueued(std::span<uint8_t> into);
  // Blocks until the driver holds a byte or the time is up.
  bool WaitDriver(std::chrono::milliseconds timeout);
  void PurgeDriverInput();

  std::string name_;
  uint32_t baud_;
  uint8_t parity_;
  uint8_t stopBits_;
  // Cleared by the thread whose read or write finds the device gone, read by any.
  std::atomic<bool> isConnected_{false};
  OpenError openError_ = OpenError::kNone;
  std::unique_ptr<SerialDevice> device_;
};

}  // namespace tarvix
