#include "gauge/spc.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tarvix::gauge {
namespace {

// Factors for the X-bar and R charts of subgroups of 2 to 10, as the standard tables give
// them (ASTM STP 15D; Montgomery, Introduction to Statistical Quality Control, Appendix VI).
constexpr std::array<ChartConstants, 9> kConstants{{
    {1.880, 0.000, 3.267, 1.128},
    {1.023, 0.000, 2.574, 1.693},
    {0.729, 0.000, 2.282, 2.059},
    {0.577, 0.000, 2.114, 2.326},
    {0.483, 0.000, 2.004, 2.534},
    {0.419, 0.076, 1.924, 2.704},
    {0.373, 0.136, 1.864, 2.847},
    {0.337, 0.184, 1.816, 2.970},
    {0.308, 0.223, 1.777, 3.078},
}};

struct Capability {
  std::optional<double> potential, actual;
};

// Cp-like and Cpk-like for a spread `sigma`; absent without limits or with no spread.
Capability CapabilityFor(double centre, std::optional<double> sigma,
                         std::optional<Tolerance> limits) {
  if (!limits || !sigma || !(*sigma > 0)) return {};
  const double width = limits->upper - limits->lower;
  const double nearer = std::min(limits->upper - centre, centre - limits->lower);
  return {width / (6 * *sigma), nearer / (3 * *sigma)};
}

// The shortest decimal that reads back as `value`, read as a double.
double AsTyped(float value) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  double typed = value;
  std::from_chars(text, written.ptr, typed);
  return typed;
}

}  // namespace

Tolerance ToleranceOf(float upper, float lower) {
  return {AsTyped(upper), AsTyped(lower)};
}

ChartConstants ConstantsFor(int n) {
  n = std::clamp(n, kMinSubgroupSize, kMaxSubgroupSize);
  return kConstants[static_cast<std::size_t>(n - kMinSubgroupSize)];
}

SpcFigures ComputeSpc(std::span<const double> values, int n, std::optional<Tolerance> limits) {
  n = std::clamp(n, kMinSubgroupSize, kMaxSubgroupSize);
  SpcFigures figures;
  figures.parts = static_cast<int>(values.size());
  figures.subgroups = figures.parts / n;
  figures.preliminary = figures.subgroups < kSettledSubgroups;
  if (figures.subgroups == 0) return figures;

  const auto size = static_cast<std::size_t>(n);
  const std::span<const double> used = values.first(figures.subgroups * size);
  double meanSum = 0, rangeSum = 0;
  for (std::size_t at = 0; at < used.size(); at += size) {
    const auto group = used.subspan(at, size);
    const auto [low, high] = std::minmax_element(group.begin(), group.end());
    double sum = 0;
    for (const double v : group) sum += v;
    figures.points.push_back({sum / n, *high - *low});
    meanSum += figures.points.back().mean;
    rangeSum += figures.points.back().range;
  }
  const double xbarbar = meanSum / figures.subgroups;
  const double rbar = rangeSum / figures.subgroups;
  const ChartConstants k = ConstantsFor(n);
  figures.xbarbar = xbarbar;
  figures.rbar = rbar;
  figures.uclX = xbarbar + k.a2 * rbar;
  figures.lclX = xbarbar - k.a2 * rbar;
  figures.uclR = k.d4 * rbar;
  figures.lclR = k.d3 * rbar;
  figures.sigmaWithin = rbar / k.d2;
  for (SubgroupPoint& point : figures.points) {
    point.meanBeyond = point.mean > *figures.uclX || point.mean < *figures.lclX;
    point.rangeBeyond = point.range > *figures.uclR || point.range < *figures.lclR;
  }

  // About the first value: equal values then give exactly 0, where the rounding of their
  // mean would leave a spread of a few ulps and a capability in the millions.
  double shiftedSum = 0;
  for (const double v : used) shiftedSum += v - used.front();
  const double shiftedMean = shiftedSum / static_cast<double>(used.size());
  double squares = 0;
  for (const double v : used) {
    const double deviation = v - used.front() - shiftedMean;
    squares += deviation * deviation;
  }
  figures.s = std::sqrt(squares / static_cast<double>(used.size() - 1));

  const Capability within = CapabilityFor(xbarbar, figures.sigmaWithin, limits);
  const Capability overall = CapabilityFor(xbarbar, figures.s, limits);
  figures.cp = within.potential;
  figures.cpk = within.actual;
  figures.pp = overall.potential;
  figures.ppk = overall.actual;
  return figures;
}

}  // namespace tarvix::gauge
