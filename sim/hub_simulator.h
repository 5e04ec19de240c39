// A simulated displacement hub on a pseudo-terminal, for tests, demos and benchmarks.
//
// The simulator owns the master side of a pty pair and serves the hub's Modbus RTU protocol on
// it from its own thread; a client opens SlavePath() (or the link) as it would open a serial
// port. It answers read-all requests with 60 moving channels, echoes and applies zero and
// settings writes, and after a settings change answers only when the client's line settings
// (speed, parity and stop bits as far as a Linux pty keeps them) match the hub's own.
//
// Threads: every member may be called from any thread. Start, Stop and the destructor must not
// race each other. Failures of the serving thread are logged (with verbose) and never thrown.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hub/frames.h"

namespace tarvix::sim {

// Each a probability from 0 to 1, drawn once per read-all request. At most one fault hits a
// request: the rates are taken in the order below, so when they add up to more than 1 the later
// ones get only what is left.
struct FaultRates {
  double noReply = 0;
  double garbage = 0;    // 1 to 16 random bytes, none equal to the hub's address, then the reply
  double flipBit = 0;    // one bit of the data or CRC flipped: a CRC error at the client
  double truncate = 0;   // the reply cut short after 1 to size-1 bytes
  double exception = 0;  // a Modbus exception reply (function 0x83, code 0x04): 5 bytes
  double late = 0;       // the correct reply, sent about 250 ms late
};

struct HubOptions {
  uint8_t address = 128;
  uint32_t baud = 38400;   // 9600, 19200 or 38400
  uint8_t parityCode = 0;  // the hub's codes: 0 none + 2 stop bits, 1 odd + 1, 2 even + 1
  uint16_t zeroValue = kZeroCommandValue;
  // Answers a channel write with the register read back after it (0 once zeroed), as some
  // Modbus stacks do, instead of an echo of the request.
  bool echoReadBack = false;
  bool strictCount = false;  // byte count 2 * registers asked (224) instead of the hub's 240
  bool pace = false;         // replies at wire speed: 11 bits a character, ~1 ms turnaround
  uint32_t seed = 1;         // channel motion and fault draws are deterministic from it
  FaultRates faults{};
  bool verbose = false;  // frame log with hex dumps on standard error
  bool logSent = false;  // keep every reading sent, to check that nothing else was recorded
  // ReceivedFrames() keeps the most recent this many (8 bytes each), so that a simulator
  // serving a fast client for days does not grow without end.
  std::size_t framesKept = std::size_t{1} << 20;
  std::string link{};  // if set, a symlink to the slave path (replaces one to a pty)
};

// A reading played on one channel over time, from the moment it is set: each step goes from
// where the one before ended to `counts` in `duration` (a straight ramp; 0 ms jumps), the last
// step leads back into the first, and the steps repeat. A part going into a fixture is a rest,
// a quick ramp in, a hold and a ramp out; a drift is one long ramp.
struct ScriptStep {
  int32_t counts = 0;
  std::chrono::milliseconds duration{0};

  bool operator==(const ScriptStep&) const = default;
};

struct ChannelScript {
  int channel = 1;  // 1 to 60
  std::vector<ScriptStep> steps;
  int32_t noise = 0;  // each reading off by up to this many counts either way

  bool operator==(const ChannelScript&) const = default;

  // The reading without noise `since` the script began; 0 without steps.
  int32_t CountsAt(std::chrono::milliseconds since) const;
};

// "CH:COUNTS/MS,COUNTS/MS,...[~NOISE]", for example "1:0/1000,1500/100,1500/800,0/100~1":
// channel 1 rests at 0 for a second, a part goes in to 1.5 mm in 100 ms, holds 800 ms and comes
// out in 100 ms, with a count of noise. Counts within the probe's 24 bits, times up to an hour
// a step, 1 to 64 steps. The reason in `error` when the text is not one.
std::optional<ChannelScript> ParseChannelScript(std::string_view text, std::string* error);

// How many read-all requests each fault hit.
struct FaultCounts {
  uint64_t noReply = 0, garbage = 0, flipBit = 0, truncate = 0, exception = 0, late = 0;
};

// Most counters move when the hub decides; `requests` and `settingsApplied` move once the answer
// is out and the change has taken effect, so a client can see an echo a moment before them.
struct HubStats {
  uint64_t requests = 0;             // well-formed frames handled, whatever their address
  uint64_t readAllAnswered = 0;      // read-all replies sent, faulted ones among them
  uint64_t zeroEchoed = 0;           // channels zeroed
  uint64_t settingsApplied = 0;      // address, baud or parity changes
  uint64_t ignoredOtherAddress = 0;  // frames for another hub on the bus
  uint64_t badRequests = 0;     // losses of framing (bad CRC), unknown functions, registers, values
  uint64_t mismatchedLine = 0;  // frames that came while the client's line settings differed
  uint64_t faultsInjected = 0;
  FaultCounts faults{};
};

class HubSimulator {
 public:
  explicit HubSimulator(HubOptions options);
  ~HubSimulator();  // Stop()
  HubSimulator(const HubSimulator&) = delete;
  HubSimulator& operator=(const HubSimulator&) = delete;

  // Opens a new pty pair, sets the slave to the hub's current line settings, makes the link and
  // starts serving; the slave can be opened as soon as this returns. False with a reason when
  // the pty or the link cannot be made, or when already running. Stop() then Start() is an
  // unplug and replug: a new slave path, the same link, the hub's settings and channels kept.
  bool Start(std::string* error);
  // Idempotent and prompt even during a delayed or paced reply. Closes the master, so a client
  // still on the slave sees a hang-up, and removes the link if it still points at the slave.
  void Stop();

  // The current slave, or the last one after Stop().
  const std::string& SlavePath() const;
  HubStats Stats() const;
  // Every well-formed request addressed to this hub at matching line settings, in order (the
  // most recent framesKept of them).
  std::vector<Frame> ReceivedFrames() const;
  // The hub's current settings, changed by settings writes.
  uint8_t Address() const;
  uint32_t Baud() const;
  uint8_t ParityCode() const;

  // Test controls.
  // Pins channel 1..60 to a raw reading (signed counts, clamped to 24 bits) and stops its
  // motion; a zero then makes it read 0. Other channels are ignored.
  void SetChannelCounts(int channel, int32_t counts);
  // Plays `script` on its channel from now on, in place of its motion and of any script it
  // had; a script without steps ends the one playing and gives the channel back to its motion
  // (or its pinned reading). Zeroing the channel zeroes the script's readings too. A channel
  // outside 1..60 is ignored.
  void PlayScript(ChannelScript script);
  // Replies carry this byte count (0..255) and that many data bytes; fields past channel 60 are
  // zeros. nullopt goes back to the normal count.
  void SetByteCountOverride(std::optional<int> count);
  // Requests are still received and recorded, but nothing is applied and nothing is sent.
  void SetSilent(bool silent);
  void SetFaults(FaultRates rates);
  void SetReplyDelay(std::chrono::milliseconds delay);  // before every reply and echo
  // Writes raw bytes on the line; they are queued at the slave when this returns (it waits for
  // a reply being sent to finish). Nothing happens while stopped.
  void SendUnasked(std::vector<uint8_t> bytes);
  // The 60 readings the last read-all reply was built from, as sent (before any fault altered
  // the bytes; fields beyond its byte count were not on the wire). Empty before the first.
  std::vector<int32_t> LastSentCounts() const;
  // With logSent: every reading each channel (index 0 to 59) was ever sent with.
  std::vector<std::unordered_set<int32_t>> SentCountsByChannel() const;
  // Blocks until Stats().requests reaches `count`; everything the hub sent for those requests
  // is then queued at the slave. False on time-out.
  bool WaitForRequests(uint64_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvix::sim
