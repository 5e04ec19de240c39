// The headless tool's commands. Each returns the process exit status: 0 done, 1 the hub or
// the port failed, 2 bad input (found before the port is opened), 3 the output could not be
// written, 4 a settings change sent but not checked (stopped before the check, or a baud or
// parity change over a network port, whose device server must be set to match first), 130
// stopped by the operator before the command did its work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/stop_requests.h"
#include "hub/frames.h"
#include "hub/hub_link.h"
#include "hub/line_codes.h"
#include "hub/outcome.h"
#include "hub/serial_port.h"
#include "hub/transactions.h"
#include "settings/limits_file.h"

namespace tarvix::publish {
struct BrokerFlags;  // publish/broker_flags.h
}  // namespace tarvix::publish

namespace tarvix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutput = 3;
inline constexpr int kExitSentUnchecked = 4;  // the hub may now use the new setting
inline constexpr int kExitStopped = 130;      // as a shell reports an end by Ctrl-C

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

// Opens the port of `flags` (a serial device, or tcp://HOST:PORT) without a settle wait; on
// failure prints why on standard error and returns null. A stop ends a network port's connect
// under way at once: null, with `stopped` set and nothing printed.
std::unique_ptr<HubLink> OpenHubPort(const HubFlags& flags, StopRequests& stop, bool& stopped);
// The same without a word, connected or not, for any thread; `abort` may end a connect under
// way. The name must have been taken by OpenHubPort before.
std::unique_ptr<HubLink> OpenHubPortQuietly(const HubFlags& flags, const OpenAbort* abort);
// "cannot open PORT: why" for a port that did not open.
std::string OpenFailureText(const HubFlags& flags, const HubLink& port);
// Waits the settle time of `flags` after an open of a serial port. kTimeout when it ran out;
// a stop request or a wake-up ends it early and is returned.
StopRequests::Event SettleAfterOpen(const HubFlags& flags, StopRequests& stop);
// Opens and settles the port for a command. Null when the port failed or a stop came, with
// `status` set to the exit status and the reason printed.
std::unique_ptr<HubLink> OpenSettledPort(const HubFlags& flags, StopRequests& stop, int& status);
// The settings of `flags` as an operator gives them: "38400 baud, parity none, address 128".
std::string DescribeSettings(const HubFlags& flags);
// The summary line's poll counts, "polls=N good=N timeouts=N crc_errors=N other_errors=N",
// on standard output without a line end: each command adds its own fields after it.
void PrintPollCounts(const OutcomeCounts<std::atomic<uint64_t>>& counters);
// Why a one-off exchange failed: the outcome's words, or that the port was lost (a device
// server that closed the connection ends the wait as a silent hub would).
std::string FailureWords(Outcome outcome, const HubLink& port, const HubFlags& flags);
// Flushes standard output. False when `what` ("the readings") could not all be written there,
// with the reason said on standard error.
bool WroteStandardOutput(const char* what);

int RunPoll(const HubFlags& flags, StopRequests& stop);
int RunZero(const HubFlags& flags, StopRequests& stop, int channel);

struct RecordFlags {
  int intervalMs = 200;
  std::optional<long long> rows;
  std::optional<double> seconds;
  std::string limitsFile;
  std::string outFile;
  const publish::BrokerFlags* mqtt = nullptr;  // also publish every poll there
};
int RunRecord(const HubFlags& flags, StopRequests& stop, const RecordFlags& record);

// Parts taken on a trigger: "stable" (the channel holds within `band` mm for `holdMs` away from
// its rest) or "key" (Enter on standard input). Each goes to `outFile`, or to the day's parts
// file in the working directory, and is printed on a line of its own.
struct PartsFlags {
  std::string trigger = "stable";
  double band = 0.002;
  int holdMs = 300;
  int channel = 1;
  std::string limitsFile;
  std::optional<long long> count;
  std::string outFile;
};
int RunParts(const HubFlags& flags, StopRequests& stop, const PartsFlags& parts);

// The X-bar/R figures and capability of one channel over a parts file's parts.
struct SpcFlags {
  std::string partsFile;
  int channel = 1;
  int subgroup = 5;
  std::string limitsFile;
};
int RunSpc(const SpcFlags& flags);

// Each first polls at `flags` and sends nothing when the hub does not answer there; then
// checks that it answers at the new setting.
int RunSetBaud(const HubFlags& flags, StopRequests& stop, int newBaud);
int RunSetParity(const HubFlags& flags, StopRequests& stop, const std::string& newParity);
int RunSetAddress(const HubFlags& flags, StopRequests& stop, int newAddress);

// The limits file of --limits is the station's own (settings/limits_file.h), shared with the
// window.
using settings::ChannelLimits;
using settings::kLimitsFileCap;
using settings::LimitsParse;
using settings::ParseLimits;
using settings::ReadLimitsFile;

}  // namespace tarvix::cli
