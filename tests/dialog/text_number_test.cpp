// Edit texts to numbers as the operators' entries have always been read (the Windows
// runtime's _wtoi and _wtof); run in both builds, beside the functions they imitate there.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dialog/text_number.h"

namespace tarvix {
namespace {

// One row of a table: the text to read and the exact value it must give. T is int or double for
// values read, and bool where a row tells only the sign of an infinity.
template <typename T>
struct Reading {
  const char* name;
  std::string text;
  T expected;
};

// googletest finds this overload by argument-dependent lookup when it prints a Reading, so that a
// row shows as its name.
template <typename T>
void PrintTo(const Reading<T>& r, std::ostream* os) {
  *os << r.name;
}

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// The overflow row is 2^32 + 1: a reader that wrapped to 32 bits would give 1, so the row tells
// saturation from wrapping. In "+-3" the second sign ends the reading before a digit is met, hence
// 0.
const Reading<int> kIntegers[] = {
    {"plain", "128", 128},
    {"leading blanks and tab", " \t 42", 42},
    {"blank digits letter", " 12a", 12},
    {"stops at first non-digit", "12abc34", 12},
    {"plus sign", "+7", 7},
    {"minus sign", "-5", -5},
    {"sign alone", "-", 0},
    {"two signs", "+-3", 0},
    {"blank between sign and digits", "- 3", 0},
    {"decimal stops at the point", "3.9", 3},
    {"empty", "", 0},
    {"garbage", "abc", 0},
    {"leading zeros", "0060", 60},
    {"full-width digits are not digits", "１２", 0},
    {"ideographic space is not a blank", "　12", 0},
    {"largest int", "2147483647", kIntMax},
    {"smallest int", "-2147483648", kIntMin},
    {"overflow saturates", "4294967297", kIntMax},
    {"negative overflow saturates", "-99999999999999999999", kIntMin},
};

TEST(TextNumber, ReadsIntegers) {
  for (const auto& r : kIntegers) EXPECT_EQ(ReadInt(r.text), r.expected) << r.name;
}

// The long fraction is 1e-10 times 1e-320, or 1e-330, below the smallest subnormal (about
// 4.9e-324), though 1e-320 alone would not be zero. Fraction and exponent therefore have to be
// weighed together before underflow is decided.
const Reading<double> kDecimals[] = {
    {"default limit", "0.000", 0.0},
    {"fraction", "1.25", 1.25},
    {"negative", "-0.5", -0.5},
    {"blanks and trailing text", "  12.5mm", 12.5},
    {"no integer part", ".5", 0.5},
    {"no fraction digits", "5.", 5.0},
    {"exponent", "1.5e2", 150.0},
    {"negative exponent", "25E-1", 2.5},
    {"exponent without digits", "1e", 1.0},
    {"exponent sign without digits", "1e+", 1.0},
    {"point alone", ".", 0.0},
    {"comma is not a decimal mark", "1,5", 1.0},
    {"hex is not read", "0x10", 0.0},
    {"inf is not read", "inf", 0.0},
    {"empty", "", 0.0},
    {"garbage", "abc", 0.0},
    {"just beyond a limit", "500.5", 500.5},
    {"underflow", "1e-400", 0.0},
    {"underflow from a long fraction", "0.0000000001e-320", 0.0},
    {"underflow from a huge exponent", "123e-99999999999999999999", 0.0},
    {"subnormal", "1e-310", 1e-310},
    {"largest double", "1.7976931348623157e308", 1.7976931348623157e308},
    {"many digits", "000000000000000000001.50000000000000000000001", 1.5},
};

TEST(TextNumber, ReadsDecimals) {
  // Exact comparison: the reader must round to the same double as the compiler does for the
  // literal. A negative zero would pass as 0.0.
  for (const auto& r : kDecimals) EXPECT_EQ(ReadDouble(r.text), r.expected) << r.name;
}

// `expected` is the sign: true for minus infinity.
const Reading<bool> kOverflowing[] = {
    {"exponent", "1e400", false},
    {"negative", "-1e400", true},
    {"just past the largest double", "1.7976931348623159e308", false},
    {"huge exponent", "1e99999999999999999999", false},
    {"digits alone", std::string("1") + std::string(400, '0'), false},
    {"small mantissa, large exponent", "0.000001e320", false},
};

// The last row is 1e-6 times 1e320, or 1e314, still beyond the largest double (about 1.8e308), so
// the small mantissa does not save it.
TEST(TextNumber, OverflowingDecimalIsInfinite) {
  for (const auto& r : kOverflowing) {
    const double value = ReadDouble(r.text);
    EXPECT_TRUE(std::isinf(value)) << r.name << ": " << value;
    // The sign proves something only together with the check above, since a finite positive value
    // would pass here too.
    EXPECT_EQ(value < 0, r.expected) << r.name;
  }
}

}  // namespace
}  // namespace tarvix
