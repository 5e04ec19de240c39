// The one open serial device through which the program talks to the hub.
//
// Construction opens and configures the named device; success shows in IsConnected(), the
// reason of a failure in OpenFailure(), and a failure also prints the hub link's diagnostic on
// standard error. The class holds no lock: callers keep apart through SharedPort
// (hub/transactions.h).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "hub/frames.h"
#include "hub/line_codes.h"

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

// Why a device did not open. The window and the tools choose their own words for these.
enum class OpenError {
  kNone,
  kNotFound,
  kBusy,       // held by another program
  kNotSerial,  // a regular file, a folder, /dev/null
  kPermission,
  kCannotConfigure,
};

// English, for the command-line tool: "not found", "held by another program", ...
std::string_view DescribeOpenError(OpenError error);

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

  // Opens the device `name` ("ttyUSB0", "/dev/ttyUSB0", "COM3"). The settle wait lets the hub's
  // line come to rest; only tests and the simulator demo pass less. No wait after a failure.
  SerialPort(std::string name, uint32_t baud, uint8_t parity, uint8_t stopBits,
             std::chrono::milliseconds settle = kSettleTime);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // True from a successful construction until Close() or the loss of the device. Any thread.
  bool IsConnected() const {
    return isConnected_.load(std::memory_order_relaxed);
  }
  // kNone once the device was opened and configured, whatever happened after.
  OpenError OpenFailure() const {
    return openError_;
  }
  const std::string& Name() const {
    return name_;
  }
  // The open device, or kInvalidHandle.
  NativeHandle Handle() const {
    return handle_;
  }
  uint32_t Baud() const {
    return baud_;
  }
  uint8_t Parity() const {
    return parity_;
  }  // kNoParity, kOddParity, kEvenParity
  uint8_t StopBits() const {
    return stopBits_;
  }  // kOneStopBit, kTwoStopBits
  uint8_t ByteSize() const {
    return byteSize_;
  }
  // As the driver last reported them to a read or a failed write.
  CommStatus LastStatus() const {
    return commStatus_;
  }
  uint32_t LastErrors() const {
    return commErrors_;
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

 private:
  // Platform half of construction: open, configure, flush. Leaves handle closed on failure.
  OpenError Open();
  // A read the platform refused: its error number on standard error; `lost` when the device is
  // gone.
  void ReadFailed(int error, bool lost);
  void CloseHandle();
  std::size_t DriverQueue() const;
  // Reads what the driver holds (at most the buffer's room) into received_; the count.
  std::size_t FetchQueued();
  // Blocks until the driver holds a byte or the time is up.
  bool WaitDriver(std::chrono::milliseconds timeout);
  void PurgeDriverInput();

  // The device's line settings as the open found them, put back on close: a terminal or an
  // adapter that another program uses next is left as it was. Defined by each platform.
  struct SavedLine;
  struct SavedLineDeleter {
    void operator()(SavedLine* saved) const;
  };

  std::string name_;
  uint32_t baud_;
  uint8_t parity_;
  uint8_t stopBits_;
  uint8_t byteSize_ = 8;
  NativeHandle handle_ = kInvalidHandle;
  // Cleared by the thread whose read or write finds the device gone, read by any.
  std::atomic<bool> isConnected_{false};
  OpenError openError_ = OpenError::kNone;
  CommStatus commStatus_;
  uint32_t commErrors_ = 0;
  std::array<uint8_t, 512> received_{};
  std::size_t receivedBegin_ = 0;
  std::size_t receivedEnd_ = 0;
  std::unique_ptr<SavedLine, SavedLineDeleter> savedLine_;
#ifdef _WIN32
  bool timerPeriodSet_ = false;  // the finer system timer asked for while the handle is open
#endif
};

}  // namespace tarvix
