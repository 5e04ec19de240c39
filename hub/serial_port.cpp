// Platform-independent half of the serial port: the port name, construction and the
// diagnostics, the byte buffer.
#include "hub/serial_port.h"

#include <cstdio>
#include <thread>

namespace tarvix {

PortName portName;

bool PortName::Set(std::string_view name) {
  if (name.empty() || name.size() >= kCapacity) return false;
  std::lock_guard lock(mutex_);
  name_.assign(name);
  return true;
}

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
  }
  return "unknown";
}

namespace {

// The hub link's diagnostics in the words its tools have always printed, on standard error:
// standard output carries the tools' results.
void PrintOpenDiagnostic(OpenError error, const std::string& name) {
  switch (error) {
    case OpenError::kNone:
      return;
    case OpenError::kNotFound:
      std::fprintf(stderr, "ERROR: Handle was not attached. Reason: %s not available\n",
                   name.c_str());
      break;
    case OpenError::kBusy:
    case OpenError::kPermission:
      std::fputs("ERROR!!!", stderr);
      break;
    case OpenError::kNotSerial:
      std::fputs("failed to get current serial parameters", stderr);
      break;
    case OpenError::kCannotConfigure:
      std::fputs("ALERT: could not set Serial port parameters\n", stderr);
      break;
  }
}

}  // namespace

SerialPort::SerialPort(std::string name, uint32_t baudRate, uint8_t parityCode,
                       uint8_t stopBitsCode, std::chrono::milliseconds settle)
    : name_(std::move(name)), baud_(baudRate), parity_(parityCode), stopBits_(stopBitsCode) {
  openError_ = Open();
  if (openError_ != OpenError::kNone) {
    PrintOpenDiagnostic(openError_, name_);
    return;
  }
  isConnected_ = true;
  if (settle.count() > 0) std::this_thread::sleep_for(settle);
}

SerialPort::~SerialPort() {
  Close();
}

void SerialPort::Close() {
  // Also releases a handle whose device was lost, so a later open of it works.
  isConnected_ = false;
  CloseHandle();
}

std::size_t SerialPort::QueuedBytes() const {
  return receivedEnd_ - receivedBegin_ + DriverQueue();
}

int SerialPort::ReadByte(uint8_t* byte) {
  if (receivedBegin_ == receivedEnd_) {
    receivedBegin_ = 0;
    receivedEnd_ = FetchQueued();
    if (receivedEnd_ == 0) return 0;
  }
  *byte = received_[receivedBegin_++];
  return 1;
}

bool SerialPort::WaitReadable(std::chrono::milliseconds timeout) {
  return receivedBegin_ != receivedEnd_ || WaitDriver(timeout);
}

void SerialPort::ReadFailed(int error, bool lost) {
  std::fprintf(stderr, "last Error: %d\n", error);
  if (lost) isConnected_ = false;
}

void SerialPort::DiscardInput() {
  receivedBegin_ = receivedEnd_ = 0;
  PurgeDriverInput();
}

}  // namespace tarvix
