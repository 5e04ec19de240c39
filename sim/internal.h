// Private to sim/: what the simulator's source files share. Not for clients.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hub/frames.h"
#include "hub/line_codes.h"
#include "hub/wire_trace.h"
#include "sim/hub_simulator.h"

namespace tarvix::sim {

// PCG32: small, fast, and the same sequence for a seed on every platform (the standard
// library's distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed, uint64_t stream) : increment_((stream << 1) | 1) {
    Next();
    state_ += seed;
    Next();
  }
  uint32_t Next() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + increment_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const auto rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
  }
  // [0, 1)
  double Uniform() { return Next() * (1.0 / 4294967296.0); }
  // [0, n) for n > 0
  int Below(int n) { return static_cast<int>(Uniform() * n); }
  // Roughly normal, mean 0, deviation 1: sum of four uniforms, scaled. Cheap and bounded.
  double Noise() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508; }

 private:
  uint64_t state_ = 0;
  uint64_t increment_;
};

// Raw readings of the hub's 60 probes in counts (0.001 mm each).
inline constexpr int32_t kProbeRange = 25000;  // ±25 mm
inline constexpr int32_t kMaxMagnitude = (1 << 24) - 1;
using Readings = std::array<int32_t, kChannelCount>;

class ChannelMotion {
 public:
  explicit ChannelMotion(uint32_t seed);
  // One reading's worth of drift, noise and the odd step.
  void Advance();
  // Readings relative to each channel's zero.
  Readings Current() const;
  void Zero(int index);
  void Pin(int index, int32_t counts);

 private:
  struct Probe {
    double position = 0;  // counts, within ±kProbeRange
    double velocity = 0;  // counts per reading
    double noise = 0;
    int32_t zero = 0;
    bool pinned = false;
    int32_t pinnedCounts = 0;
  };
  int32_t Raw(const Probe& probe) const;

  Random random_;
  std::array<Probe, kChannelCount> probes_;
};

// Reply building; no I/O.
// Sign byte 0x00 or 0x01, magnitude big-endian in 24 bits.
void EncodeChannelField(int32_t counts, std::span<uint8_t, kChannelFieldSize> out);
// address, 0x03, byteCount, data, CRC. Fields past channel 60 are zeros.
std::vector<uint8_t> BuildReadAllReply(uint8_t address, const Readings& counts, int byteCount);
std::vector<uint8_t> BuildExceptionReply(uint8_t address, uint8_t function, uint8_t code);

inline constexpr uint8_t kIllegalDataAddress = 0x02;
inline constexpr uint8_t kIllegalDataValue = 0x03;
inline constexpr uint8_t kServerDeviceFailure = 0x04;

enum class Fault { kNone, kNoReply, kGarbage, kFlipBit, kTruncate, kException, kLate };
const char* FaultName(Fault fault);
Fault DrawFault(const FaultRates& rates, Random& random);
// Alters a read-all reply as the fault asks (kLate and kNone leave it alone).
std::vector<uint8_t> ApplyFault(Fault fault, std::vector<uint8_t> reply, uint8_t address,
                                Random& random);

// The pty pair. The simulator keeps a descriptor of the slave open for the whole run, so the
// master never reports a hang-up while no client is there (it would poll readable forever).
class Pty {
 public:
  Pty() = default;
  ~Pty() { Close(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Open(uint32_t baud, uint8_t parityCode, std::string* error);
  void Close();
  int master() const { return master_; }
  // Readable when a client has opened or closed the slave.
  int clientEvents() const { return watch_; }
  const std::string& slavePath() const { return slavePath_; }
  // Takes the pending open and close events; once the last client has gone, drops what it
  // left unread and lifts the exclusive mode it set, which on a pty outlives the close.
  void OnClientEvents();
  // False only when it is known that no client has the slave open (the line goes nowhere).
  bool HasClient() const { return watch_ < 0 || clients_ > 0; }
  // True when the line settings the client set on the slave are the hub's; `seen` describes
  // them for the log.
  bool LineMatches(uint32_t baud, uint8_t parityCode, std::string* seen) const;

 private:
  int master_ = -1;
  int keep_ = -1;
  int watch_ = -1;
  int clients_ = 0;
  std::string slavePath_;
};

// Who serves a link: an abstract socket named after the link's absolute path, bound while the
// link is served. The kernel drops it with the process, so the link of a killed run is free
// again at once, whatever program its pty's number went to since.
class LinkClaim {
 public:
  LinkClaim() = default;
  ~LinkClaim() { Release(); }
  LinkClaim(const LinkClaim&) = delete;
  LinkClaim& operator=(const LinkClaim&) = delete;

  // False with a reason when another simulator, in any process, serves `link`.
  bool Take(const std::string& link, std::string* error);
  void Release();

 private:
  int fd_ = -1;
};

// A symlink at `link` to `target`; replaces a symlink to a pseudo-terminal (one a killed
// simulator left; the caller holds the link's claim), refuses anything else.
bool MakeLink(const std::string& link, const std::string& target, std::string* error);
// Removes `link` if it still points at `target`.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace tarvix::sim
