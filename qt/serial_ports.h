// The serial ports the system has, by name ("ttyS0", "ttyUSB0"), as the port list offers them.
#pragma once

#include <string>
#include <vector>

namespace tarvix::qt {

// The ttys of `ttyClass` (the kernel's /sys/class/tty) that stand for a serial device: those
// with a device behind them, and the Bluetooth, null-modem and gadget ports that have none. An
// 8250 port that the driver merely reserves (no UART found) is left out. In the order of their
// device paths; none when the folder cannot be read.
std::vector<std::string> SerialPortNames(const std::string& ttyClass = "/sys/class/tty");

}  // namespace tarvix::qt
