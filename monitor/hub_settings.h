// Changing the hub's own baud rate, parity and bus address, then bringing the port into line.
// UI thread (or the command-line tool); each blocks for the settings pause, and the baud and
// parity changes for the new port's settle time as well. Polling is resumed on every way out
// of a command that got past its first check.
#pragma once

#include <chrono>
#include <cstdint>

#include "hub/outcome.h"
#include "hub/serial_port.h"
#include "monitor/monitor_state.h"

namespace tarvix {

// The range the hub's address register takes. Connect reaches 255 too: see the window's logic.
inline constexpr int kMinHubAddress = 1;
inline constexpr int kMaxHubAddress = 254;

// Each returns kNotConnected or kOutOfRange (nothing done), kGood (the frame is on the wire,
// and for baud and parity the port reopened at the new settings) or kNotSent (the write
// failed or the port was lost: the hub keeps its settings, and so does the state; baud and
// parity reopen the port at the old settings).

// listPosition: the position chosen in the baud or parity list, which is the code; -1 (none
// chosen, as after typing into the list) or any other position the hub does not define gives
// kOutOfRange.
Outcome ChangeHubBaudRate(MonitorState& state, int listPosition,
                          std::chrono::milliseconds settle = SerialPort::kSettleTime);
Outcome ChangeHubParity(MonitorState& state, int listPosition,
                        std::chrono::milliseconds settle = SerialPort::kSettleTime);
// On kGood, busAddress is the new address.
Outcome ChangeHubAddress(MonitorState& state, int newAddress);

// Replaces the port with a new one on the device of the last connect. The link is then
// opening, or its port lost when the device is not there.
void ReopenPort(MonitorState& state, uint32_t baud, int paritySelection,
                std::chrono::milliseconds settle = SerialPort::kSettleTime);

}  // namespace tarvix
