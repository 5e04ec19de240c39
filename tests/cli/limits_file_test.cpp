#include <gtest/gtest.h>

#include "cli/commands.h"

namespace tarvix::cli {
namespace {

struct LimitsCase {
  const char* text;
  std::size_t count;
  const char* error;  // the start of the message, or "" when the file is good
};

void PrintTo(const LimitsCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text));
}

class LimitsFiles : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(LimitsFiles, AreReadOrRefusedWithTheLineNumber) {
  const LimitsParse parsed = ParseLimits(GetParam().text);
  EXPECT_EQ(parsed.limits.size(), GetParam().count);
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
  } else {
    EXPECT_EQ(parsed.error.rfind(GetParam().error, 0), 0u) << parsed.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LimitsFiles,
    ::testing::Values(
        LimitsCase{"1,0.5,-0.5\n60,500,-500\n", 2, ""},
        LimitsCase{"# channel,upper,lower\r\n\r\n 3 , 1.25 , 0 \r\n", 1, ""}, LimitsCase{"", 0, ""},
        LimitsCase{"1,0.5,-0.5\n0,1,0\n", 0, "line 2: channel"},
        LimitsCase{"61,1,0\n", 0, "line 1: channel"}, LimitsCase{"x,1,0\n", 0, "line 1: channel"},
        LimitsCase{"1,500.5,0\n", 0, "line 1: limits"},
        LimitsCase{"1,1,-1e9\n", 0, "line 1: limits"}, LimitsCase{"1,nan,0\n", 0, "line 1: limits"},
        LimitsCase{"1,abc,0\n", 0, "line 1: limits"}, LimitsCase{"1,1\n", 0, "line 1: expected"},
        LimitsCase{"1,1,0,4\n", 0, "line 1: expected"},
        LimitsCase{"1,1.5x,0\n", 0, "line 1: limits"},
        LimitsCase{"\xE4\xB8\x8A,1,0\n", 0, "line 1: channel"}));

TEST(LimitsFiles, MissingFileIsNamed) {
  const LimitsParse parsed = ReadLimitsFile("/nonexistent/limits.csv");
  EXPECT_NE(parsed.error.find("/nonexistent/limits.csv"), std::string::npos);
}

}  // namespace
}  // namespace tarvix::cli
