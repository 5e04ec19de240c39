// Platform-independent half of the serial port: construction and the diagnostics, the byte
// buffer.
#include "hub/serial_port.h"

#include <cstdio>
#include <thread>

#include "hub/serial_port_internal.h"

namespace tarvix {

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
    default:  // a network port's, never a serial device's
      break;
  }
}

}  // namespace

SerialPort::SerialPort(std::string name, uint32_t baudRate, uint8_t parityCode,
                       uint8_t stopBitsCode, std::chrono::milliseconds settle)
    : name_(std::move(name)),
      baud_(baudRate),
      parity_(parityCode),
      stopBits_(stopBitsCode),
      device_(std::make_unique<SerialDevice>()) {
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
  return device_->received.Size() + DriverQueue();
}

int SerialPort::ReadByte(uint8_t* byte) {
  return device_->received.Take(byte,
                                [this](std::span<uint8_t> into) { return FetchQueued(into); });
}

bool SerialPort::WaitReadable(std::chrono::milliseconds timeout) {
  return device_->received.Size() > 0 || WaitDriver(timeout);
}

void SerialPort::ReadFailed(int error, bool lost) {
  std::fprintf(stderr, "last Error: %d\n", error);
  if (lost) isConnected_ = false;
}

void SerialPort::DiscardInput() {
  device_->received.Clear();
  PurgeDriverInput();
}

}  // namespace tarvix
