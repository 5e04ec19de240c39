// The serial port on the Win32 communications API, with plain (not overlapped) calls.
#include "hub/windows_api.h"
// After <windows.h>, which it needs.
#include <timeapi.h>

#include <algorithm>
#include <string>

#include "hub/serial_port_internal.h"

namespace tarvix {
namespace {

using Clock = std::chrono::steady_clock;

// The hub's codes are the DCB's own.
static_assert(kNoParity == NOPARITY && kOddParity == ODDPARITY && kEvenParity == EVENPARITY);
static_assert(kOneStopBit == ONESTOPBIT && kTwoStopBits == TWOSTOPBITS);

// The replies are timed in milliseconds; Windows sleeps in 15.6 ms steps unless asked.
constexpr UINT kTimerPeriodMs = 1;

// "\\?\" passes the name to the device namespace untouched, so COM10 and above open like COM3.
std::wstring DevicePath(const std::string& name) {
  std::wstring path = L"\\\\?\\";
  const int size = static_cast<int>(name.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (length > 0) {
    const std::size_t prefix = path.size();
    path.resize(prefix + static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, name.data(), size, path.data() + prefix, length);
  }
  return path;
}

// A name without a folder part is a device of the device namespace (COM3), not a file path.
bool NamesADevice(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

// Why CreateFileW failed on `path`.
OpenError OpenErrorOf(DWORD error, const std::wstring& path, const std::string& name) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenError::kNotFound;
    case ERROR_SHARING_VIOLATION:
      return OpenError::kBusy;
    case ERROR_ACCESS_DENIED: {
      // A COM port refuses a second open as access denied; so does a folder.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return OpenError::kNotSerial;
      }
      return NamesADevice(name) ? OpenError::kBusy : OpenError::kPermission;
    }
    default:
      return OpenError::kCannotConfigure;
  }
}

}  // namespace

OpenError SerialPort::Open() {
  const std::wstring path = DevicePath(name_);
  const HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return OpenErrorOf(GetLastError(), path, name_);
  device_->handle = device;
  // Ended in CloseHandle, with the handle; without it the replies come late, not wrong.
  device_->timerPeriodSet = timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR;

  DCB line{};
  line.DCBlength = sizeof line;
  // A file or the NUL device opens like a port and has no line settings.
  if (!GetCommState(device, &line)) {
    CloseHandle();  // a device we cannot configure is released at once
    return OpenError::kNotSerial;
  }
  COMMTIMEOUTS timeouts{};
  if (!GetCommTimeouts(device, &timeouts)) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }
  device_->saved = SerialDevice::Saved{line, timeouts};
  line.BaudRate = baud_;
  line.ByteSize = 8;
  line.Parity = parity_;
  line.StopBits = stopBits_;
  line.fDtrControl = DTR_CONTROL_DISABLE;
  // Raw bytes: the replies are full of zeros and XON/XOFF values, and no handshake line of
  // the hub's adapters is wired.
  line.fBinary = TRUE;
  line.fParity = parity_ != kNoParity;
  line.fOutxCtsFlow = FALSE;
  line.fOutxDsrFlow = FALSE;
  line.fDsrSensitivity = FALSE;
  line.fOutX = FALSE;
  line.fInX = FALSE;
  line.fNull = FALSE;
  line.fErrorChar = FALSE;
  line.fAbortOnError = FALSE;
  // RTS toggling stays: RS-485 adapters switch direction by it.
  if (line.fRtsControl == RTS_CONTROL_HANDSHAKE) line.fRtsControl = RTS_CONTROL_ENABLE;
  if (!SetCommState(device, &line)) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }

  // ReadByte asks only for queued bytes, so these read time-outs never come into play; the
  // write time-outs are the driver's.
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutMultiplier = 1000;
  timeouts.ReadTotalTimeoutConstant = 1000;
  if (!SetCommTimeouts(device, &timeouts) || !PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR)) {
    CloseHandle();
    return OpenError::kCannotConfigure;
  }
  return OpenError::kNone;
}

void SerialPort::CloseHandle() {
  if (device_->handle == SerialDevice::kInvalidHandle) return;
  if (device_->saved) {
    // Fails harmlessly on a device that is gone.
    (void)SetCommState(device_->handle, &device_->saved->line);
    (void)SetCommTimeouts(device_->handle, &device_->saved->timeouts);
    device_->saved.reset();
  }
  // The handle is released even when CloseHandle reports an error; nothing is left to retry.
  (void)::CloseHandle(device_->handle);
  device_->handle = SerialDevice::kInvalidHandle;
  if (device_->timerPeriodSet) (void)timeEndPeriod(kTimerPeriodMs);
  device_->timerPeriodSet = false;
}

std::size_t SerialPort::DriverQueue() const {
  DWORD errors = 0;
  COMSTAT status{};
  if (device_->handle == SerialDevice::kInvalidHandle ||
      !ClearCommError(device_->handle, &errors, &status))
    return 0;
  return status.cbInQue;
}

std::size_t SerialPort::FetchQueued(std::span<uint8_t> into) {
  if (device_->handle == SerialDevice::kInvalidHandle) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(device_->handle, &errors, &status)) {
    // An unplugged adapter fails every call on its handle.
    ReadFailed(static_cast<int>(GetLastError()), true);
    return 0;
  }
  device_->errors = errors;
  device_->status = {status.cbInQue, status.cbOutQue};
  if (status.cbInQue == 0) return 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, into.size()));
  DWORD got = 0;
  if (!ReadFile(device_->handle, into.data(), want, &got, nullptr)) {
    // Bytes were queued, so nothing but a device gone wrong refuses them.
    ReadFailed(static_cast<int>(GetLastError()), true);
    return 0;
  }
  return got;
}

// The queue is looked at every millisecond. A received-character event (WaitCommEvent) would
// need overlapped calls throughout, and wine on a pseudo-terminal fails every such wait.
bool SerialPort::WaitDriver(std::chrono::milliseconds timeout) {
  if (device_->handle == SerialDevice::kInvalidHandle) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(device_->handle, &errors, &status)) {
      isConnected_ = false;
      return false;
    }
    if (status.cbInQue > 0) return true;
    if (Clock::now() >= deadline) return false;
    Sleep(1);
  }
}

bool SerialPort::WriteFrame(const Frame& frame) {
  if (device_->handle == SerialDevice::kInvalidHandle) return false;
  // The write time-outs are the driver's; without flow control a frame leaves at line speed.
  std::size_t sent = 0;
  while (sent < frame.size()) {
    DWORD wrote = 0;
    if (!WriteFile(device_->handle, frame.data() + sent, static_cast<DWORD>(frame.size() - sent),
                   &wrote, nullptr) ||
        wrote == 0) {
      DWORD errors = 0;
      COMSTAT status{};
      if (ClearCommError(device_->handle, &errors, &status)) {
        device_->errors = errors;
        device_->status = {status.cbInQue, status.cbOutQue};
      } else {
        isConnected_ = false;
      }
      return false;
    }
    sent += wrote;
  }
  return true;
}

void SerialPort::PurgeDriverInput() {
  if (device_->handle != SerialDevice::kInvalidHandle && !PurgeComm(device_->handle, PURGE_RXCLEAR))
    isConnected_ = false;
}

bool SerialPort::Drain() {
  return device_->handle != SerialDevice::kInvalidHandle && FlushFileBuffers(device_->handle);
}

}  // namespace tarvix
