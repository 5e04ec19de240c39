// Statistical process control of one channel over its parts: X-bar and R charts of subgroups
// of n consecutive parts, and the capability indices. Pure arithmetic; any thread.
//
// Only whole subgroups count: the parts after the last whole one are left out of every figure,
// so the overall mean is the grand mean X-double-bar. A figure that cannot be computed is
// absent rather than a division by zero: everything while there is not one whole subgroup,
// the within and overall capability while R-bar or s is 0, and every capability index for a
// channel without limits.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace tarvix::gauge {

inline constexpr int kMinSubgroupSize = 2;
inline constexpr int kMaxSubgroupSize = 10;
inline constexpr int kDefaultSubgroupSize = 5;
// Fewer subgroups than this give preliminary figures: the limits are not yet trustworthy.
inline constexpr int kSettledSubgroups = 25;

// The control chart constants for subgroups of n (2 to 10).
struct ChartConstants {
  double a2;
  double d3;
  double d4;
  double d2;
};
ChartConstants ConstantsFor(int n);

// The tolerance of the dimension a channel measures (USL and LSL).
struct Tolerance {
  double upper;
  double lower;
};
// The tolerance of limits held as floats, as the decimals they were given in: 12.005f is
// 12.0050001 as a double, which moves Cp in its fifth digit against a spreadsheet's.
Tolerance ToleranceOf(float upper, float lower);

struct SubgroupPoint {
  double mean;
  double range;
  bool meanBeyond = false;   // above UCL or below LCL of the X-bar chart
  bool rangeBeyond = false;  // of the R chart
};

struct SpcFigures {
  int parts = 0;      // values given
  int subgroups = 0;  // whole subgroups among them
  bool preliminary = true;
  std::optional<double> xbarbar, rbar, uclX, lclX, uclR, lclR, sigmaWithin, s;
  std::optional<double> cp, cpk, pp, ppk;
  std::vector<SubgroupPoint> points;
};

// `values` in the parts' order; `n` from 2 to 10 (held to that range).
SpcFigures ComputeSpc(std::span<const double> values, int n, std::optional<Tolerance> limits);

}  // namespace tarvix::gauge
