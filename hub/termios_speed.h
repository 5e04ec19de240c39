// The hub's line settings in termios terms (POSIX only), for the port and the simulator, and
// the one kind of terminal that needs them bent.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/major.h>
#include <sys/sysmacros.h>
#endif

#include <array>
#include <cstdint>
#include <string_view>

#include "hub/line_codes.h"

namespace tarvix {

// Index: the hub's baud code, as kBaudRates.
inline constexpr std::array<speed_t, kBaudRates.size()> kTermiosSpeeds{B9600, B19200, B38400};

// Any rate the hub does not know is its default, 38400.
inline speed_t TermiosSpeed(uint32_t baud) {
  return kTermiosSpeeds[BaudCodeFor(baud).value_or(*BaudCodeFor(kDefaultBaud))];
}

// 0 for a speed the hub never runs at.
inline uint32_t BaudOfTermiosSpeed(speed_t speed) {
  for (std::size_t code = 0; code < kTermiosSpeeds.size(); ++code) {
    if (kTermiosSpeeds[code] == speed) return kBaudRates[code];
  }
  return 0;
}

// The flags that carry character size, parity and stop bits.
inline constexpr tcflag_t kTermiosLineFlags = CSIZE | PARENB | PARODD | CSTOPB;

// What a pty keeps of them: it cannot do parity and drops PARENB.
inline constexpr tcflag_t kPtyLineFlags = CSIZE | PARODD | CSTOPB;

// Eight data bits with the parity and stop bits of `line`.
inline tcflag_t TermiosLine(LineSettings line) {
  tcflag_t flags = CS8;
  if (line.parity == kOddParity) flags |= PARENB | PARODD;
  if (line.parity == kEvenParity) flags |= PARENB;
  if (line.stopBits == kTwoStopBits) flags |= CSTOPB;
  return flags;
}

// True for the slave side of a pseudo-terminal, which takes every line setting but parity.
inline bool IsPseudoTerminal(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
#ifdef __linux__
  const unsigned int device = major(status.st_rdev);
  return device >= UNIX98_PTY_SLAVE_MAJOR &&
         device < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
#else
  const char* name = ttyname(fd);
  return name != nullptr && std::string_view(name).starts_with("/dev/pts/");
#endif
}

}  // namespace tarvix
