// The hub's line settings in every form they take: the positions of the window's baud and
// parity lists, the codes of the hub's settings registers (the same numbers), the baud rates,
// parity and stop bits, their spelling in the tools' flags, and the time characters take on
// the wire. The termios values are in
// hub/termios_speed.h; the DCB's parity and stop-bit values are these codes themselves (checked
// where <windows.h> is seen).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvix {

// The platform's NOPARITY, ODDPARITY, EVENPARITY and ONESTOPBIT, TWOSTOPBITS.
inline constexpr uint8_t kNoParity = 0;
inline constexpr uint8_t kOddParity = 1;
inline constexpr uint8_t kEvenParity = 2;
inline constexpr uint8_t kOneStopBit = 0;
inline constexpr uint8_t kTwoStopBits = 2;

struct LineSettings {
  uint8_t parity;
  uint8_t stopBits;
  bool operator==(const LineSettings&) const = default;
};

// Index: baud list position and the hub's baud code.
inline constexpr std::array<uint32_t, 3> kBaudRates{9600, 19200, 38400};
// The hub's rate from the factory, and the one any other list position gives.
inline constexpr uint32_t kDefaultBaud = 38400;

struct ParityChoice {
  std::string_view name;         // as the tools' flags spell it
  std::string_view description;  // for logs
  LineSettings line;
};

// Index: parity list position and the hub's parity code. Without parity the hub sends two stop
// bits, so every setting puts eleven bits on the wire per character.
inline constexpr std::array<ParityChoice, 3> kParityChoices{{
    {"none", "none, 2 stop bits", {kNoParity, kTwoStopBits}},
    {"odd", "odd, 1 stop bit", {kOddParity, kOneStopBit}},
    {"even", "even, 1 stop bit", {kEvenParity, kOneStopBit}},
}};

inline constexpr std::array<std::string_view, kParityChoices.size()> kParityNames{
    kParityChoices[0].name, kParityChoices[1].name, kParityChoices[2].name};

// nullopt for a code the hub does not know.
constexpr std::optional<uint32_t> BaudForCode(int code) {
  if (code < 0 || code >= static_cast<int>(kBaudRates.size())) return std::nullopt;
  return kBaudRates[static_cast<std::size_t>(code)];
}

constexpr std::optional<uint8_t> BaudCodeFor(uint32_t baud) {
  const auto* found = std::find(kBaudRates.begin(), kBaudRates.end(), baud);
  if (found == kBaudRates.end()) return std::nullopt;
  return static_cast<uint8_t>(found - kBaudRates.begin());
}

constexpr std::optional<uint8_t> ParityCodeNamed(std::string_view name) {
  for (std::size_t code = 0; code < kParityChoices.size(); ++code) {
    if (kParityChoices[code].name == name) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

constexpr std::string_view DescribeParityCode(int code) {
  if (code < 0 || code >= static_cast<int>(kParityChoices.size())) return "unknown parity";
  return kParityChoices[static_cast<std::size_t>(code)].description;
}

// Baud list position (0 "9600", 1 "19200", 2 "38400"); any other position gives 38400.
constexpr uint32_t BaudForSelection(int position) {
  return BaudForCode(position).value_or(kDefaultBaud);
}

// Parity list position (0 "None,2停止位", 1 "Odd,1停止位", 2 "Even,1停止位"); others as 0.
constexpr LineSettings ParityForSelection(int position) {
  if (position < 0 || position >= static_cast<int>(kParityChoices.size())) {
    return kParityChoices[0].line;
  }
  return kParityChoices[static_cast<std::size_t>(position)].line;
}

inline constexpr int kBitsPerCharacter = 11;  // start, 8 data, parity or second stop, stop

// How long `bytes` characters take on the wire at `baud`.
constexpr std::chrono::microseconds WireTime(std::size_t bytes, uint32_t baud) {
  return std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerCharacter * 1'000'000 /
                                   std::max<uint32_t>(baud, 1));
}

}  // namespace tarvix
