// The COM ports Windows lists under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.
#pragma once

#include <string>
#include <vector>

#include "hub/windows_api.h"

namespace tarvix::win32 {

inline constexpr wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The device names (COM3, ...) held as the key's value data, in enumeration order; the value
// names are not used. The enumeration ends at the first value that does not fit its buffers
// (a name of 260 characters or more, data of more than 20 bytes: a device name of 10
// characters or more) and skips values with empty data. Empty when the key cannot be read.
std::vector<std::string> ListSerialPorts(HKEY root = HKEY_LOCAL_MACHINE,
                                         const wchar_t* path = kSerialCommKey);

}  // namespace tarvix::win32
