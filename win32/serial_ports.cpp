/*
 * Walks the values of one registry key by index and collects their string data as UTF-8; a key
 * that does not open gives an empty list.
 */
#include "win32/serial_ports.h"

#include "win32/wide_text.h"

namespace tarvix::win32 {
namespace {

constexpr DWORD kNameChars = 260;
constexpr DWORD kDataBytes = 20;

}  // namespace

std::vector<std::string> ListSerialPorts(HKEY root, const wchar_t* path) {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return ports;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kNameChars];
    wchar_t data[kDataBytes / sizeof(wchar_t)];
    // Both lengths are in and out: the call replaces them with the sizes found, so each round sets
    // them to the full buffers again.
    DWORD nameLength = kNameChars;
    DWORD dataLength = kDataBytes;
    DWORD type = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                      &dataLength) != ERROR_SUCCESS) {
      break;
    }
    if (nameLength == 0 || dataLength == 0 || type != REG_SZ) continue;
    // The length is in bytes and may count the terminator: COM3 stored with it is 10 bytes, 5
    // characters, cut to 4.
    std::wstring_view device(data, dataLength / sizeof(wchar_t));
    while (!device.empty() && device.back() == L'\0') device.remove_suffix(1);
    if (!device.empty()) ports.push_back(Narrow(device));
  }
  RegCloseKey(key);
  return ports;
}

}  // namespace tarvix::win32
