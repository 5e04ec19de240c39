// The hub's three line speeds in termios terms (POSIX only), for the port and the simulator.
#pragma once

#include <termios.h>

#include <cstdint>

namespace tarvix {

// Any rate other than 9600 and 19200 is the hub's default, 38400.
inline speed_t TermiosSpeed(uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    default:
      return B38400;
  }
}

// 0 for a speed the hub never runs at.
inline uint32_t BaudOfTermiosSpeed(speed_t speed) {
  switch (speed) {
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    default:
      return 0;
  }
}

}  // namespace tarvix
