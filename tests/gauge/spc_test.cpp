// The capability figures against examples worked out by hand, step by step in the comments,
// with the chart constants of the standard tables (Montgomery, Introduction to Statistical
// Quality Control, Appendix VI: A2, D3, D4, d2).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gauge/spc.h"

namespace {

using tarvix::gauge::ComputeSpc;
using tarvix::gauge::SpcFigures;
using tarvix::gauge::Tolerance;

constexpr double kClose = 1e-9;

void ExpectNear(const std::optional<double>& got, double want, const char* name) {
  ASSERT_TRUE(got.has_value()) << name << " is absent";
  EXPECT_NEAR(*got, want, kClose) << name;
}

// n = 5, four subgroups, limits 9 and -1.
//   subgroup   values      mean  range
//   1          1 3 2 4 5   3     4
//   2          2 2 4 6 1   3     5
//   3          5 3 4 2 6   4     4
//   4          3 1 2 2 2   2     2
// X-double-bar = 12 / 4 = 3, R-bar = 15 / 4 = 3.75.
// UCL x = 3 + 0.577 * 3.75 = 5.16375, LCL x = 3 - 2.16375 = 0.83625.
// UCL r = 2.114 * 3.75 = 7.9275, LCL r = 0 * 3.75 = 0.
// sigma within = 3.75 / 2.326 = 1.6122098...
// Squares about 3: 10 + 16 + 15 + 7 = 48, s = sqrt(48 / 19) = 1.5894388...
// Cp = (9 - -1) / (6 * 1.6122098) = 1.0337778, Cpk = min(6, 4) / (3 * 1.6122098) = 0.8270222,
// Pp = 10 / (6 * 1.5894388) = 1.0485881, Ppk = 4 / (3 * 1.5894388) = 0.8388705.
TEST(Spc, SubgroupsOfFiveWorkedByHand) {
  const std::vector<double> values{1, 3, 2, 4, 5, 2, 2, 4, 6, 1, 5, 3, 4, 2, 6, 3, 1, 2, 2, 2};
  const SpcFigures f = ComputeSpc(values, 5, Tolerance{9, -1});
  EXPECT_EQ(f.parts, 20);
  EXPECT_EQ(f.subgroups, 4);
  EXPECT_TRUE(f.preliminary);
  ExpectNear(f.xbarbar, 3, "xbarbar");
  ExpectNear(f.rbar, 3.75, "rbar");
  ExpectNear(f.uclX, 5.16375, "ucl_x");
  ExpectNear(f.lclX, 0.83625, "lcl_x");
  ExpectNear(f.uclR, 7.9275, "ucl_r");
  ExpectNear(f.lclR, 0, "lcl_r");
  ExpectNear(f.sigmaWithin, 3.75 / 2.326, "sigma_within");
  ExpectNear(f.s, std::sqrt(48.0 / 19.0), "s");
  ExpectNear(f.cp, 10 / (6 * 3.75 / 2.326), "cp");
  ExpectNear(f.cpk, 4 / (3 * 3.75 / 2.326), "cpk");
  ExpectNear(f.pp, 10 / (6 * std::sqrt(48.0 / 19.0)), "pp");
  ExpectNear(f.ppk, 4 / (3 * std::sqrt(48.0 / 19.0)), "ppk");
  EXPECT_NEAR(*f.cp, 1.0337778, 1e-6);
  EXPECT_NEAR(*f.ppk, 0.8388705, 1e-6);
  ASSERT_EQ(f.points.size(), 4u);
  const double means[] = {3, 3, 4, 2}, ranges[] = {4, 5, 4, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(f.points[i].mean, means[i], kClose);
    EXPECT_NEAR(f.points[i].range, ranges[i], kClose);
    EXPECT_FALSE(f.points[i].meanBeyond || f.points[i].rangeBeyond) << "subgroup " << i + 1;
  }
}

// n = 2, six subgroups and one part over, which is left out; limits 10 and 0.
//   (2 3) (3 2) (3 2) (2 3) (3 3) (8 8)   [7 left out]
//   means 2.5 2.5 2.5 2.5 3 8, ranges 1 1 1 1 0 0
// X-double-bar = 21 / 6 = 3.5, R-bar = 4 / 6 = 2/3.
// UCL x = 3.5 + 1.880 * 2/3 = 4.7533333, LCL x = 2.2466667: the sixth mean, 8, lies beyond.
// UCL r = 3.267 * 2/3 = 2.178, LCL r = 0. sigma within = (2/3) / 1.128 = 0.5910165.
// Cp = 10 * 1.128 / (6 * 2/3) = 2.82; Cpk = min(6.5, 3.5) * 1.128 / (3 * 2/3) = 1.974.
// Squares about 3.5 of the twelve: 8 * 0.25 + 2 * 0.25 + 2 * 20.25 + ... = 51, s = sqrt(51/11).
TEST(Spc, SubgroupsOfTwoMarkAMeanBeyondItsLimits) {
  const std::vector<double> values{2, 3, 3, 2, 3, 2, 2, 3, 3, 3, 8, 8, 7};
  const SpcFigures f = ComputeSpc(values, 2, Tolerance{10, 0});
  EXPECT_EQ(f.parts, 13);
  EXPECT_EQ(f.subgroups, 6);
  ExpectNear(f.xbarbar, 3.5, "xbarbar");
  ExpectNear(f.rbar, 2.0 / 3, "rbar");
  ExpectNear(f.uclX, 3.5 + 1.880 * 2 / 3, "ucl_x");
  ExpectNear(f.lclX, 3.5 - 1.880 * 2 / 3, "lcl_x");
  ExpectNear(f.uclR, 2.178, "ucl_r");
  ExpectNear(f.lclR, 0, "lcl_r");
  ExpectNear(f.cp, 2.82, "cp");
  ExpectNear(f.cpk, 1.974, "cpk");
  ExpectNear(f.s, std::sqrt(51.0 / 11.0), "s");
  ExpectNear(f.pp, 10 / (6 * std::sqrt(51.0 / 11.0)), "pp");
  ExpectNear(f.ppk, 3.5 / (3 * std::sqrt(51.0 / 11.0)), "ppk");
  ASSERT_EQ(f.points.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(f.points[i].meanBeyond, i == 5) << "subgroup " << i + 1;
    EXPECT_FALSE(f.points[i].rangeBeyond) << "subgroup " << i + 1;
  }
}

// n = 10, a channel without limits: the chart figures and no capability.
//   0..9 (mean 4.5, range 9), 1..10 (mean 5.5, range 9), ten 5s (mean 5, range 0)
// X-double-bar = 5, R-bar = 6. UCL x = 5 + 0.308 * 6 = 6.848, LCL x = 3.152.
// UCL r = 1.777 * 6 = 10.662, LCL r = 0.223 * 6 = 1.338: the third range, 0, lies below.
// sigma within = 6 / 3.078. Squares about 5: 85 + 85 + 0 = 170, s = sqrt(170 / 29).
TEST(Spc, SubgroupsOfTenWithoutLimitsHaveNoCapability) {
  std::vector<double> values;
  for (int v = 0; v < 10; ++v) values.push_back(v);
  for (int v = 1; v <= 10; ++v) values.push_back(v);
  values.insert(values.end(), 10, 5.0);
  const SpcFigures f = ComputeSpc(values, 10, std::nullopt);
  EXPECT_EQ(f.subgroups, 3);
  ExpectNear(f.xbarbar, 5, "xbarbar");
  ExpectNear(f.rbar, 6, "rbar");
  ExpectNear(f.uclX, 6.848, "ucl_x");
  ExpectNear(f.lclX, 3.152, "lcl_x");
  ExpectNear(f.uclR, 10.662, "ucl_r");
  ExpectNear(f.lclR, 1.338, "lcl_r");
  ExpectNear(f.sigmaWithin, 6 / 3.078, "sigma_within");
  ExpectNear(f.s, std::sqrt(170.0 / 29.0), "s");
  EXPECT_FALSE(f.cp || f.cpk || f.pp || f.ppk);
  ASSERT_EQ(f.points.size(), 3u);
  EXPECT_FALSE(f.points[0].rangeBeyond);
  EXPECT_FALSE(f.points[1].rangeBeyond);
  EXPECT_TRUE(f.points[2].rangeBeyond);
}

// A probe that reads the same on every part: R-bar and s are 0, no index can be computed, and
// the charts collapse onto their centre lines without marking anything.
TEST(Spc, AConstantChannelHasNoCapabilityAndNoDivisionByZero) {
  const std::vector<double> values(30, 12.345);
  const SpcFigures f = ComputeSpc(values, 5, Tolerance{12.4, 12.3});
  EXPECT_EQ(f.subgroups, 6);
  ExpectNear(f.rbar, 0, "rbar");
  ExpectNear(f.sigmaWithin, 0, "sigma_within");
  ExpectNear(f.s, 0, "s");
  ExpectNear(f.uclX, 12.345, "ucl_x");
  ExpectNear(f.lclX, 12.345, "lcl_x");
  EXPECT_FALSE(f.cp || f.cpk || f.pp || f.ppk);
  for (const auto& point : f.points) EXPECT_FALSE(point.meanBeyond || point.rangeBeyond);
}

TEST(Spc, FewerPartsThanOneSubgroupGiveNoFigures) {
  for (const std::vector<double>& values :
       {std::vector<double>{}, std::vector<double>{1, 2, 3, 4}}) {
    const SpcFigures f = ComputeSpc(values, 5, Tolerance{10, 0});
    EXPECT_EQ(f.parts, static_cast<int>(values.size()));
    EXPECT_EQ(f.subgroups, 0);
    EXPECT_TRUE(f.preliminary);
    EXPECT_TRUE(f.points.empty());
    EXPECT_FALSE(f.xbarbar || f.rbar || f.uclX || f.lclX || f.uclR || f.lclR || f.sigmaWithin ||
                 f.s || f.cp || f.cpk || f.pp || f.ppk);
  }
}

TEST(Spc, TwentyFiveSubgroupsAreNoLongerPreliminary) {
  for (const auto& [parts, preliminary] :
       std::vector<std::pair<int, bool>>{{124, true}, {125, false}, {200, false}}) {
    std::vector<double> values;
    for (int i = 0; i < parts; ++i) values.push_back(i % 7);
    EXPECT_EQ(ComputeSpc(values, 5, std::nullopt).preliminary, preliminary) << parts << " parts";
  }
}

// The tables' constants hang together: A2 = 3 / (d2 sqrt n), and D3 + D4 = 2 where D3 is not
// cut to 0 (n of 7 or more), each to the tables' three decimals. A slip in a typed-in
// constant breaks one of them.
TEST(Spc, ChartConstantsAgreeWithEachOther) {
  double lastD2 = 0;
  for (int n = 2; n <= 10; ++n) {
    const auto k = tarvix::gauge::ConstantsFor(n);
    EXPECT_NEAR(k.a2, 3 / (k.d2 * std::sqrt(n)), 0.0015) << n;
    if (n >= 7) {
      EXPECT_NEAR(k.d3 + k.d4, 2, 0.0015) << n;
    } else {
      EXPECT_EQ(k.d3, 0) << n;
    }
    EXPECT_GT(k.d2, lastD2) << n;
    lastD2 = k.d2;
  }
}

}  // namespace
