// What every serial port shows through its interface, written once. Each platform's test file
// supplies the far end: on Linux a pseudo-terminal the test plays itself, on Windows a COM port
// that reaches the hub simulator (under wine, its pseudo-terminal).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/frames.h"
#include "hub/serial_port.h"

namespace tarvix {

inline constexpr uint8_t kPeerHubAddress = 128;  // the simulator's default
// Address, function, byte count 240, sixty 4-byte fields, CRC: the answer to a read-all.
inline constexpr std::size_t kReadAllReplySize = 3 + 240 + 2;

// The far end of the port under test, answering as a hub does.
class HubPeer {
 public:
  virtual ~HubPeer() = default;
  // The name a SerialPort opens to reach the peer.
  virtual std::string Port() const = 0;
  // Has the peer answer the read-all `request` the port has just written. The bytes of the
  // answer when the peer chose them; nothing when a hub there answers by itself.
  virtual std::optional<std::vector<uint8_t>> Answer(const Frame& request) = 0;
  // The device vanishes, as an unplugged adapter does. False where the peer cannot.
  virtual bool Vanish() = 0;
  // What a read reports on standard error once the device has vanished.
  virtual std::string LostReadDiagnostic() const = 0;
  // Whether a second open of a held port is refused (wine holds no serial device).
  virtual bool HoldsExclusively() const = 0;
  // The baud rate of the line as another program finds it, after setting it to `set` if given.
  virtual uint32_t LineBaud(std::optional<uint32_t> set) = 0;
  // The baud rate of the device beneath an open port.
  virtual uint32_t DeviceBaud(const SerialPort& port) const = 0;
};

// Per platform: nullptr, with the reason in `why`, when there is no peer to test against.
std::unique_ptr<HubPeer> MakeHubPeer(std::string* why);

// What stands at a name a port is asked to open.
enum class OpenTarget { kMissing, kRegularFile, kFolder, kHeld, kDevNull, kNoWriteAccess };

// Makes the targets a platform has, and keeps what it made (a file, a holder) until destroyed.
class OpenTargets {
 public:
  virtual ~OpenTargets() = default;
  // The name to open; nothing when the platform has no such target.
  virtual std::optional<std::string> Make(OpenTarget target) = 0;
};

std::unique_ptr<OpenTargets> MakeOpenTargets();

// Per platform: the CPU time this process has used so far.
std::chrono::microseconds ProcessCpuTime();

// Captures the port's diagnostics: Take() returns what went to standard error, and anything
// on standard output, where the tools print their results, fails the test. Per platform.
class DiagnosticCapture {
 public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
  std::string Take();

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};

}  // namespace tarvix
