// Probe motion: what a row of contact probes on a slowly settling part looks like.
#include <algorithm>
#include <cmath>

#include "sim/internal.h"

namespace tarvix::sim {
namespace {

constexpr double kStartSpread = 12000;  // probes start anywhere within ±12 mm
constexpr double kDriftKick = 0.3;      // counts per reading, per reading
constexpr double kDriftDamping = 0.98;  // keeps the drift slow and wandering
constexpr double kMaxDrift = 20;        // counts per reading
constexpr double kNoise = 2;            // counts, one deviation
constexpr double kStepChance = 0.003;   // a probe lifted or a part swapped, now and then
constexpr int kStepMin = 300, kStepMax = 3000;
constexpr double kTravel = kProbeRange - 1000;  // motion turns back before the end stop

}  // namespace

ChannelMotion::ChannelMotion(uint32_t seed) : random_(seed, 0x5eed) {
  for (Probe& probe : probes_) {
    probe.position = (random_.Uniform() * 2 - 1) * kStartSpread;
    probe.velocity = random_.Noise() * kDriftKick;
  }
}

void ChannelMotion::Advance() {
  for (Probe& probe : probes_) {
    // Every probe draws the same numbers, pinned or not, so pinning one channel does not change
    // how the others move.
    const double kick = random_.Noise() * kDriftKick;
    const double noise = random_.Noise() * kNoise;
    const bool step = random_.Uniform() < kStepChance;
    const double stepSize = kStepMin + random_.Below(kStepMax - kStepMin + 1);
    const bool stepUp = random_.Below(2) == 0;
    if (probe.pinned) continue;
    probe.velocity = std::clamp((probe.velocity + kick) * kDriftDamping, -kMaxDrift, kMaxDrift);
    probe.position += probe.velocity;
    if (step) probe.position += stepUp ? stepSize : -stepSize;
    // Bounce off the ends of the travel.
    if (probe.position > kTravel) {
      probe.position = 2 * kTravel - probe.position;
      probe.velocity = -std::abs(probe.velocity);
    } else if (probe.position < -kTravel) {
      probe.position = -2 * kTravel - probe.position;
      probe.velocity = std::abs(probe.velocity);
    }
    probe.noise = noise;
  }
}

int32_t ChannelMotion::Raw(const Probe& probe) const {
  if (probe.pinned) return probe.pinnedCounts;
  const auto counts = static_cast<int32_t>(std::lround(probe.position + probe.noise));
  return std::clamp(counts, -kProbeRange, kProbeRange);
}

Readings ChannelMotion::Current() const {
  Readings readings{};
  for (std::size_t i = 0; i < probes_.size(); ++i) {
    const int64_t relative = int64_t{Raw(probes_[i])} - probes_[i].zero;
    readings[i] =
        static_cast<int32_t>(std::clamp<int64_t>(relative, -kMaxMagnitude, kMaxMagnitude));
  }
  return readings;
}

void ChannelMotion::Zero(int index) {
  Probe& probe = probes_[static_cast<std::size_t>(index)];
  probe.zero = Raw(probe);
}

void ChannelMotion::Pin(int index, int32_t counts) {
  Probe& probe = probes_[static_cast<std::size_t>(index)];
  probe.pinned = true;
  probe.pinnedCounts = std::clamp(counts, -kMaxMagnitude, kMaxMagnitude);
  probe.zero = 0;
}

}  // namespace tarvix::sim
