#include "cli/cycle_median.h"

#include <algorithm>
#include <cmath>

namespace tarvix::cli {
namespace {

constexpr double kLowestMs = 0.001;
constexpr double kHighestMs = 1e6;
constexpr double kBinRatio = 1.001;  // each bin 0.1 % wider than the one below
const double kBinsPerLog = 1.0 / std::log(kBinRatio);
const std::size_t kBinCount =
    static_cast<std::size_t>(std::ceil(std::log(kHighestMs / kLowestMs) * kBinsPerLog));

}  // namespace

CycleMedian::CycleMedian() : bins_(kBinCount, 0) {}

void CycleMedian::Add(double ms) {
  const double position = ms > kLowestMs ? std::log(ms / kLowestMs) * kBinsPerLog : 0.0;
  const auto bin = static_cast<std::size_t>(std::min(position, static_cast<double>(kBinCount - 1)));
  ++bins_[bin];
  ++count_;
}

double CycleMedian::MedianMs() const {
  if (count_ == 0) return 0.0;
  const uint64_t rank = count_ / 2;
  uint64_t below = 0;
  std::size_t bin = 0;
  while (below + bins_[bin] <= rank) below += bins_[bin++];
  // The bin's geometric middle is within half a bin (0.05 %) of every time in it.
  return kLowestMs * std::pow(kBinRatio, static_cast<double>(bin) + 0.5);
}

}  // namespace tarvix::cli
