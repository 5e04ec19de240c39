// Changing the hub's own baud rate, parity and bus address, then bringing the port into line.
// UI thread (or the command-line tool); each blocks for the settings pause, and the baud and
// parity changes for the new port's settle time as well. Polling is resumed on every way out
// of a command that got past its first check.
#pragma once

#include <chrono>
#include <cstdint>

#include "hub/serial_port.h"
#include "monitor/monitor_state.h"

namespace tarvix {

inline constexpr int kMinHubAddress = 1;
inline constexpr int kMaxHubAddress = 254;

enum class SettingsOutcome {
  kNotConnected,  // nothing done
  kOutOfRange,    // address outside 1 to 254: nothing sent
  kSent,          // the frame is on the wire (and the port reopened, for baud and parity)
  kNotSent,       // the write failed or the port was lost (baud and parity reopen anyway)
};

// listPosition: the position chosen in the baud list (-1 when none); its low byte is the code.
SettingsOutcome ChangeHubBaudRate(MonitorState& state, int listPosition,
                                  std::chrono::milliseconds settle = SerialPort::kSettleTime);
SettingsOutcome ChangeHubParity(MonitorState& state, int listPosition,
                                std::chrono::milliseconds settle = SerialPort::kSettleTime);
// On kSent, busAddress is the new address.
SettingsOutcome ChangeHubAddress(MonitorState& state, int newAddress);

// Replaces the port with a new one on the device of the last connect; sets `connected`.
void ReopenPort(MonitorState& state, uint32_t baud, int paritySelection,
                std::chrono::milliseconds settle = SerialPort::kSettleTime);

}  // namespace tarvix
