// The serial port's platform fields, shared by its portable and platform files. Nothing else
// in the program includes this; tests and benchmarks do where they reach the device beneath
// the port (its termios or DCB, a plain poller on its descriptor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#ifdef _WIN32
#include "hub/windows_api.h"
#else
#include <termios.h>
#endif

#include "hub/link_buffer.h"
#include "hub/serial_port.h"

namespace tarvix {

// Status as last read from the driver: queued input and output byte counts.
struct CommStatus {
  uint32_t inQueue = 0;
  uint32_t outQueue = 0;
};

struct SerialDevice {
#ifdef _WIN32
  static inline const HANDLE kInvalidHandle = INVALID_HANDLE_VALUE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // The device's line settings as the open found them, put back on close: a terminal or an
  // adapter that another program uses next is left as it was.
  struct Saved {
    DCB line;
    COMMTIMEOUTS timeouts;
  };
  std::optional<Saved> saved;
  bool timerPeriodSet = false;  // the finer system timer asked for while the handle is open
#else
  static constexpr int kInvalidHandle = -1;
  int handle = -1;
  std::optional<termios> saved;  // as on Windows: put back on close
#endif
  // As the driver last reported them to a read or a failed write.
  CommStatus status;
  uint32_t errors = 0;
  LinkBuffer received;
};

}  // namespace tarvix
