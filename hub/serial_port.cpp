// Platform-independent half of the serial port: the port name and the selection tables.
#include "hub/serial_port.h"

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

uint32_t BaudForSelection(int position) {
  switch (position) {
    case 0:
      return 9600;
    case 1:
      return 19200;
    default:
      return 38400;
  }
}

LineSettings ParityForSelection(int position) {
  switch (position) {
    case 1:
      return {kOddParity, kOneStopBit};
    case 2:
      return {kEvenParity, kOneStopBit};
    default:
      return {kNoParity, kTwoStopBits};
  }
}

SerialPort::SerialPort(uint32_t baudRate, uint8_t parityCode, uint8_t stopBitsCode,
                       std::chrono::milliseconds settle)
    : baud(baudRate), parity(parityCode), stopBits(stopBitsCode) {
  Open();
  if (isConnected && settle.count() > 0) std::this_thread::sleep_for(settle);
}

SerialPort::~SerialPort() {
  Close();
}

void SerialPort::Close() {
  // Also releases a handle whose device was lost, so a later open of it works.
  isConnected = false;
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

void SerialPort::DiscardInput() {
  receivedBegin_ = receivedEnd_ = 0;
  PurgeDriverInput();
}

}  // namespace tarvix
