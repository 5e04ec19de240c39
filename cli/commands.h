// The headless tool's commands. Each returns the process exit status: 0 done, 1 the hub or
// the port failed, 2 bad input (found before the port is opened).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/frames.h"
#include "hub/line_codes.h"
#include "hub/serial_port.h"
#include "hub/transactions.h"

namespace tarvix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The hub's current line settings and address, as the common flags give them.
struct HubFlags {
  std::string port;
  int address = 128;
  int baud = 38400;
  std::string parity = "none";
  std::string precision = "0.001";
  int settleMs = static_cast<int>(SerialPort::kSettleTime.count());
};

float ScaleFor(const std::string& precision);

// Nothing polls in the background of a one-shot command; the gate keeps the pause protocol whole.
class IdleGate final : public PollingGate {
 public:
  bool Exchange(bool enabled) override { return enabled_.exchange(enabled); }

 private:
  std::atomic<bool> enabled_{false};
};

// Opens the port of `flags`; on failure prints why on standard error and returns null.
std::unique_ptr<SerialPort> OpenHubPort(const HubFlags& flags);

int RunPoll(const HubFlags& flags);
int RunZero(const HubFlags& flags, int channel);

struct RecordFlags {
  int intervalMs = 200;
  std::optional<long long> rows;
  std::optional<double> seconds;
  std::string limitsFile;
  std::string outFile;
};
int RunRecord(const HubFlags& flags, const RecordFlags& record);

int RunSetBaud(const HubFlags& flags, int newBaud);
int RunSetParity(const HubFlags& flags, const std::string& newParity);
int RunSetAddress(const HubFlags& flags, int newAddress);

// Limits file: one "channel,upper,lower" line per channel (1 to 60, -500 to 500, upper not
// below lower, each channel once); blank lines and lines starting with '#' are skipped, and a
// UTF-8 byte-order mark at the start. Only a regular file up to kLimitsFileCap bytes is read.
struct ChannelLimits {
  int channel;
  float upper;
  float lower;
};
struct LimitsParse {
  std::vector<ChannelLimits> limits;
  std::string error;  // names the line; empty when the file is good
};
inline constexpr std::size_t kLimitsFileCap = std::size_t{1} << 20;
LimitsParse ParseLimits(const std::string& text);
LimitsParse ReadLimitsFile(const std::string& path);

}  // namespace tarvix::cli
