// The one open serial device through which the program talks to the hub.
//
// Construction opens and configures the device named by `portName`; success shows only in
// IsConnected(), failures print the hub link's diagnostics on standard output. The class holds
// no lock: callers keep apart through SharedPort (hub/transactions.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "hub/frames.h"

namespace tarvix {

// Process-wide name of the serial device ("ttyUSB0", "/dev/ttyUSB0", a pty path, "COM3").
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

// Status as last read from the driver: queued input and output byte counts.
struct CommStatus {
  uint32_t inQueue = 0;
  uint32_t outQueue = 0;
};

// Parity and stop-bit codes as the hub's settings registers number them.
inline constexpr uint8_t kNoParity = 0;
inline constexpr uint8_t kOddParity = 1;
inline constexpr uint8_t kEvenParity = 2;
inline constexpr uint8_t kOneStopBit = 0;
inline constexpr uint8_t kTwoStopBits = 2;

struct LineSettings {
  uint8_t parity;
  uint8_t stopBits;
};

// Baud list position (0 "9600", 1 "19200", 2 "38400"); any other position gives 38400.
uint32_t BaudForSelection(int position);
// Parity list position (0 "None,2停止位", 1 "Odd,1停止位", 2 "Even,1停止位"); others as 0.
LineSettings ParityForSelection(int position);

class SerialPort {
 public:
#ifdef _WIN32
  using NativeHandle = void*;  // HANDLE, without <windows.h> in every user of this header
  static inline const NativeHandle kInvalidHandle =
      reinterpret_cast<NativeHandle>(static_cast<intptr_t>(-1));
#else
  using NativeHandle = int;
  static constexpr NativeHandle kInvalidHandle = -1;
#endif
  static constexpr std::chrono::milliseconds kSettleTime{2000};

  // Opens the device of `portName`. The settle wait lets the hub's line come to rest; only
  // tests and the simulator demo pass less.
  SerialPort(uint32_t baud, uint8_t parity, uint8_t stopBits,
             std::chrono::milliseconds settle = kSettleTime);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  bool IsConnected() const {
    return isConnected;
  }

  // Reads one byte if one is queued; never waits. Returns 0 or 1. Whatever the driver holds
  // is fetched in one read and handed out from the port's own buffer, one byte per call.
  int ReadByte(uint8_t* byte);
  // Bytes received and not yet read: the driver's queue and the port's buffer.
  std::size_t QueuedBytes() const;
  // Blocks until a byte is queued or the time is up. False on time-out or a lost device.
  bool WaitReadable(std::chrono::milliseconds timeout);
  // Writes all eight bytes (partial writes continued for a bounded time).
  bool WriteFrame(const Frame& frame);
  // Drops whatever the driver and the port's buffer hold.
  void DiscardInput();
  // Returns once everything written has left the device.
  bool Drain();
  void Close();

  NativeHandle handle = kInvalidHandle;
  bool isConnected = false;
  CommStatus commStatus;
  uint32_t commErrors = 0;
  uint32_t baud;
  uint8_t parity;
  uint8_t stopBits;
  uint8_t byteSize = 8;

 private:
  // Platform half of construction: open, configure, flush. Leaves handle closed on failure.
  void Open();
  void CloseHandle();
  std::size_t DriverQueue() const;
  // Reads what the driver holds (at most the buffer's room) into received_; the count.
  std::size_t FetchQueued();
  // Blocks until the driver holds a byte or the time is up.
  bool WaitDriver(std::chrono::milliseconds timeout);
  void PurgeDriverInput();

  std::array<uint8_t, 512> received_{};
  std::size_t receivedBegin_ = 0;
  std::size_t receivedEnd_ = 0;
};

}  // namespace tarvix
