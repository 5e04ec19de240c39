// The client's end of the simulated line, written against termios directly so the simulator's
// tests do not depend on the hub link's serial port.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvix::simtest {

class PtyClient {
 public:
  PtyClient() = default;
  ~PtyClient() { Close(); }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  // Opens as a serial port would be opened (no controlling tty, exclusive, raw) at the hub's
  // line settings: parityCode 0 none + 2 stop bits, 1 odd, 2 even. Empty on success.
  std::string Open(const std::string& path, uint32_t baud = 38400, uint8_t parityCode = 0);
  // Opens without touching the line settings, to see what the slave starts with.
  std::string OpenAsIs(const std::string& path);
  bool Configure(uint32_t baud, uint8_t parityCode);
  void Close();
  int fd() const { return fd_; }

  bool Send(std::span<const uint8_t> bytes);
  // Up to `count` bytes, fewer when the time is up first.
  std::vector<uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
  // One reply framed by its function code: a read-all by its byte count, an exception reply,
  // or an 8-byte echo. Empty on time-out.
  std::vector<uint8_t> ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Whatever is queued now, without waiting.
  std::vector<uint8_t> TakeQueued();

 private:
  int fd_ = -1;
};

}  // namespace tarvix::simtest
