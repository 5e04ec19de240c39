/*
 * Lists serial ports by walking the tty class folder, filtering each entry and sorting what is
 * left by device path.
 */
#include "qt/serial_ports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <utility>

namespace tarvix::qt {
namespace {

namespace fs = std::filesystem;

// Ports whose tty has no device in sysfs and still is a serial line.
bool IsPortWithoutDevice(std::string_view name) {
  if (name.starts_with("tnt") || name.starts_with("ttyGS")) return true;  // tty0tty, g_serial
  if (!name.starts_with("rfcomm")) return false;
  // Skips the six letters of "rfcomm". "rfcomm12" gives 12 and passes; "rfcomm", "rfcomm3x" and
  // "rfcomm256" do not.
  const std::string_view number = name.substr(6);
  int n = -1;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
  return error == std::errc() && end == number.data() + number.size() && n >= 0 && n <= 255;
}

// The 8250 driver keeps ttys for ports it did not find: their type is unknown.
bool IsReal8250Port(const std::string& name) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal. A port that cannot be opened counts as not real.
  const int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return known;
}

}  // namespace

std::vector<std::string> SerialPortNames(const std::string& ttyClass) {
  std::vector<std::pair<std::string, std::string>> ports;  // device path, name
  std::error_code error;
  // An error ends the walk without throwing; names gathered until then are still returned.
  for (fs::directory_iterator entry(ttyClass, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const fs::path device = entry->path() / "device";
    std::error_code missing;
    if (!fs::exists(device, missing)) {
      if (!IsPortWithoutDevice(name)) continue;
    } else if (fs::read_symlink(device / "driver", missing).filename() == "serial8250" &&
               !IsReal8250Port(name)) {
      continue;
    }
    std::error_code unresolved;
    // Class entries are normally links, so the resolved path is the sort key; if it cannot be
    // resolved, the entry's own path serves.
    fs::path path = fs::canonical(entry->path(), unresolved);
    ports.emplace_back(unresolved ? entry->path().string() : path.string(), name);
  }
  // Paths compare as text, so under one parent ttyS10 comes before ttyS2.
  std::sort(ports.begin(), ports.end());
  std::vector<std::string> names;
  names.reserve(ports.size());
  for (auto& port : ports) names.push_back(std::move(port.second));
  return names;
}

}  // namespace tarvix::qt
