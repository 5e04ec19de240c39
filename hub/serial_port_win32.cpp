// The serial port on the Win32 communications API, with plain (not overlapped) calls.
// Diagnostics go to standard output, as the hub tools have always printed them.
#include "hub/windows_api.h"
// After <windows.h>, which it needs.
#include <timeapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "hub/serial_port.h"

namespace tarvix {
namespace {

using Clock = std::chrono::steady_clock;

static_assert(std::is_same_v<SerialPort::NativeHandle, HANDLE>);
// The hub's codes are the DCB's own.
static_assert(kNoParity == NOPARITY && kOddParity == ODDPARITY && kEvenParity == EVENPARITY);
static_assert(kOneStopBit == ONESTOPBIT && kTwoStopBits == TWOSTOPBITS);

// The replies are timed in milliseconds; Windows sleeps in 15.6 ms steps unless asked.
constexpr UINT kTimerPeriodMs = 1;

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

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

}  // namespace

void SerialPort::Open() {
  const std::string name = portName.Get();
  const HANDLE device = CreateFileW(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      std::printf("ERROR: Handle was not attached. Reason: %s not available\n", name.c_str());
      std::fflush(stdout);
    } else {
      Print("ERROR!!!");
    }
    return;
  }
  handle = device;
  timeBeginPeriod(kTimerPeriodMs);  // ended in CloseHandle, with the handle

  DCB line{};
  line.DCBlength = sizeof line;
  if (!GetCommState(device, &line)) {
    Print("failed to get current serial parameters");
    CloseHandle();  // a device we cannot configure is released at once
    return;
  }
  line.BaudRate = baud;
  line.ByteSize = byteSize;
  line.Parity = parity;
  line.StopBits = stopBits;
  line.fDtrControl = DTR_CONTROL_DISABLE;
  // Raw bytes: the replies are full of zeros and XON/XOFF values, and no handshake line of
  // the hub's adapters is wired.
  line.fBinary = TRUE;
  line.fParity = parity != kNoParity;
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
    Print("ALERT: could not set Serial port parameters\n");
    CloseHandle();
    return;
  }
  isConnected = true;

  // ReadByte asks only for queued bytes, so these read time-outs never come into play.
  COMMTIMEOUTS timeouts{};
  GetCommTimeouts(device, &timeouts);
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutMultiplier = 1000;
  timeouts.ReadTotalTimeoutConstant = 1000;
  SetCommTimeouts(device, &timeouts);
  PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

void SerialPort::CloseHandle() {
  if (handle == kInvalidHandle) return;
  ::CloseHandle(handle);
  handle = kInvalidHandle;
  timeEndPeriod(kTimerPeriodMs);
}

std::size_t SerialPort::DriverQueue() const {
  DWORD errors = 0;
  COMSTAT status{};
  if (handle == kInvalidHandle || !ClearCommError(handle, &errors, &status)) return 0;
  return status.cbInQue;
}

std::size_t SerialPort::FetchQueued() {
  if (handle == kInvalidHandle) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle, &errors, &status)) {
    isConnected = false;  // an unplugged adapter fails every call on its handle
    return 0;
  }
  commErrors = errors;
  commStatus = {status.cbInQue, status.cbOutQue};
  if (status.cbInQue == 0) return 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, received_.size()));
  DWORD got = 0;
  if (!ReadFile(handle, received_.data(), want, &got, nullptr)) {
    std::printf("last Error: %d\n", static_cast<int>(GetLastError()));
    std::fflush(stdout);
    return 0;
  }
  return got;
}

// The queue is looked at every millisecond. A received-character event (WaitCommEvent) would
// need overlapped calls throughout, and wine on a pseudo-terminal fails every such wait.
bool SerialPort::WaitDriver(std::chrono::milliseconds timeout) {
  if (handle == kInvalidHandle) return false;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status)) {
      isConnected = false;
      return false;
    }
    if (status.cbInQue > 0) return true;
    if (Clock::now() >= deadline) return false;
    Sleep(1);
  }
}

bool SerialPort::WriteFrame(const Frame& frame) {
  if (handle == kInvalidHandle) return false;
  // The write time-outs are the driver's; without flow control a frame leaves at line speed.
  std::size_t sent = 0;
  while (sent < frame.size()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, frame.data() + sent, static_cast<DWORD>(frame.size() - sent), &wrote,
                   nullptr) ||
        wrote == 0) {
      DWORD errors = 0;
      COMSTAT status{};
      if (ClearCommError(handle, &errors, &status)) {
        commErrors = errors;
        commStatus = {status.cbInQue, status.cbOutQue};
      } else {
        isConnected = false;
      }
      return false;
    }
    sent += wrote;
  }
  return true;
}

void SerialPort::PurgeDriverInput() {
  if (handle != kInvalidHandle) PurgeComm(handle, PURGE_RXCLEAR);
}

bool SerialPort::Drain() {
  return handle != kInvalidHandle && FlushFileBuffers(handle);
}

}  // namespace tarvix
