/*
 * Feeds millisecond samples to a CycleMedian and checks the median it reports. Each table row
 * pairs a function that builds the samples with the value expected back, and one parameterised
 * test adds them singly, then compares count and median. The tolerance is relative, so small and
 * large values are held to the same precision; the empty case sits apart and is compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cli/cycle_median.h"

namespace tarvix::cli {
namespace {

struct MedianCase {
  const char* name;
  // Called only when the test runs, so the table holds a short recipe instead of the samples,
  // 864000 of them in the largest row.
  std::function<std::vector<double>()> samples;
  double expected;  // what the sorted samples give at rank size / 2
};

void PrintTo(const MedianCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<double> Repeat(double value, int times) {
  return std::vector<double>(static_cast<std::size_t>(times), value);
}

class CycleMedians : public ::testing::TestWithParam<MedianCase> {};

TEST_P(CycleMedians, AreWithinTheStatedResolution) {
  CycleMedian median;
  const std::vector<double> samples = GetParam().samples();
  for (const double ms : samples) median.Add(ms);
  EXPECT_EQ(median.Count(), samples.size());
  // The tolerance is 0.05% of the expected value, about 0.05 ms at 100.4.
  EXPECT_NEAR(median.MedianMs(), GetParam().expected, GetParam().expected * 0.0005);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CycleMedians,
    ::testing::Values(MedianCase{"One", [] { return std::vector<double>{100.4}; }, 100.4},
                      MedianCase{"OddCount",
                                 [] {
                                   return std::vector<double>{300, 100, 101.5, 99, 250};
                                 },
                                 101.5},
                      MedianCase{"EvenCountTakesTheUpperMiddle",
                                 [] {
                                   return std::vector<double>{100, 120, 140, 160};
                                 },
                                 140},
                      MedianCase{"OutliersDoNotMoveIt",
                                 [] {
                                   // Sorted, this is 500 samples of 0.01, then 1001 of 100.2, then
                                   // 500 of 50000; rank 2001 / 2 = 1000 falls inside the middle
                                   // block.
                                   auto s = Repeat(100.2, 1001);
                                   for (int i = 0; i < 1000; ++i)
                                     s.push_back(i % 2 ? 0.01 : 50000.0);
                                   return s;
                                 },
                                 100.2},
                      MedianCase{"WideSpread",
                                 [] {
                                   std::vector<double> s;
                                   // Neighbours differ by 0.5%, ten times the tolerance, so a
                                   // median one rank off fails here.
                                   for (int i = 0; i <= 2000; ++i)
                                     s.push_back(0.01 * std::pow(1.005, i));
                                   return s;
                                 },
                                 0.01 * std::pow(1.005, 1000)},
                      MedianCase{"SubMillisecond", [] { return Repeat(0.0123, 7); }, 0.0123},
                      MedianCase{"BelowTheRangeCountsAtItsFoot", [] { return Repeat(1e-6, 3); },
                                 0.001},
                      MedianCase{"AboveTheRangeCountsAtItsTop", [] { return Repeat(5e7, 3); }, 1e6},
                      MedianCase{"ADayOfCyclesAtTenASecond",
                                 [] {
                                   std::vector<double> s;
                                   // Each of the 1000 values occurs 864 times, so rank 432000 is
                                   // the first sample with i % 1000 == 500, which is 105.0.
                                   for (int i = 0; i < 864000; ++i)
                                     s.push_back(100.0 + (i % 1000) * 0.01);
                                   return s;
                                 },
                                 105.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CycleMedian, IsZeroBeforeTheFirstCycle) {
  EXPECT_EQ(CycleMedian().MedianMs(), 0.0);
}

}  // namespace
}  // namespace tarvix::cli
