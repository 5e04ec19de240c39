// The limits file's writer: what it saves reads back float for float, and it saves nothing the
// reader would refuse. The reader's own cases are the command-line tool's (tests/cli).
#include "settings/limits_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

#include "scratch_dir.h"

namespace tarvix::settings {
namespace {

namespace fs = std::filesystem;

// Builds a float from its exact IEEE 754 bits, so a test can name one particular value and leave
// no rounding of a decimal literal in between.
float FromBits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// The same float, sign of zero included.
::testing::AssertionResult SameFloat(float read, float written) {
  // Bits are compared because == takes 0.0f and -0.0f as equal, and a lost sign would then go
  // unseen.
  if (std::bit_cast<uint32_t>(read) == std::bit_cast<uint32_t>(written)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << LimitText(written) << " reads back as " << LimitText(read) << " (bits " << std::hex
         << std::bit_cast<uint32_t>(written) << ")";
}

TEST(LimitText, IsShortAndReadsBackAsTheSameFloat) {
  struct Case {
    float limit;
    const char* text;  // "" where only the round trip matters
  };
  // An empty text skips only the comparison of the spelling; the round trip below runs for each
  // row. -0.0f must keep its minus sign, as the text is the only thing that carries it.
  const Case cases[] = {
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {500.0f, "500"},
      {-500.0f, "-500"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {0.001f, "0.001"},
      {std::numeric_limits<float>::denorm_min(), ""},
      {std::nextafter(500.0f, 0.0f), ""},
      // Their shortest texts, read as a double and narrowed as the reader does, land on a
      // neighbour: the only two such floats within the limits' range.
      {FromBits(0x15ae43fd), ""},
      {FromBits(0x95ae43fd), ""},
  };
  for (const Case& c : cases) {
    const std::string text = LimitText(c.limit);
    if (*c.text != '\0') {
      EXPECT_EQ(text, c.text);
    }
    const std::optional<float> back = ParseLimitText(text);
    // ASSERT and not EXPECT, as the next line dereferences the optional.
    ASSERT_TRUE(back) << text;
    EXPECT_TRUE(SameFloat(*back, c.limit));
  }
  // The float's own shortest text would not do there.
  char shortest[32];
  // to_chars gives the shortest text that reads back when parsed straight to float. Parsing to
  // double and then narrowing rounds twice, which for this value ends one float away. to_chars
  // writes no closing NUL, so the text is passed on as its two ends.
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, FromBits(0x15ae43fd)).ptr;
  EXPECT_FALSE(SameFloat(*ParseLimitText({shortest, end}), FromBits(0x15ae43fd)));
}

// Every 997th float of the range, both signs: about 2.3 million in all.
TEST(LimitText, ReadsBackForFloatsAcrossTheRange) {
  // Bit patterns of non-negative floats rise with their values, so counting from 0 to the pattern
  // of 500.0f walks from zero to the upper end of the range.
  const uint32_t top = std::bit_cast<uint32_t>(500.0f);
  int broken = 0;
  for (uint32_t bits = 0; bits <= top; bits += 997) {
    // Setting the top bit gives the negative twin, so the first step tests both 0.0f and -0.0f.
    for (const uint32_t sign : {0u, 0x80000000u}) {
      const float limit = FromBits(bits | sign);
      const std::optional<float> back = ParseLimitText(LimitText(limit));
      if (!back || !SameFloat(*back, limit)) {
        // Only the first four failures are printed, but all are counted for the check at the end.
        if (++broken < 5) ADD_FAILURE() << "bits " << std::hex << (bits | sign);
      }
    }
  }
  EXPECT_EQ(broken, 0);
}

// Gives each test a scratch folder of its own, removed afterwards with whatever the test left in
// it.
class LimitsFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-limits-write"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(LimitsFileWriteTest, ASavedFileReadsBackTheSame) {
  // The channels are out of order on purpose, since the rows must come back in the order given.
  // The values include both ends of the range, an equal pair, a negative zero and the float that
  // needs more than its shortest text.
  const std::vector<ChannelLimits> limits = {
      {60, 500.0f, -500.0f}, {1, 0.05f, -0.05f},  {7, 0.0f, 0.0f},
      {2, 0.5f, 0.5f},       {3, -0.0f, -0.125f}, {4, FromBits(0x15ae43fd), 0.0f},
  };
  const fs::path path = dir_ / "limits.csv";
  ASSERT_EQ(WriteLimitsFile(path, limits), "");
  const LimitsParse back = ReadLimitsFile(path);
  ASSERT_EQ(back.error, "");
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(back.limits.size(), limits.size());
  for (std::size_t i = 0; i < limits.size(); ++i) {
    EXPECT_EQ(back.limits[i].channel, limits[i].channel);
    EXPECT_TRUE(SameFloat(back.limits[i].upper, limits[i].upper));
    EXPECT_TRUE(SameFloat(back.limits[i].lower, limits[i].lower));
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // The inner find stops at the first line end and the outer one at the second, so this cuts out
  // exactly two lines. Channel 60 comes first because the writer does not sort.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "# channel,upper,lower\n60,500,-500\n");
}

TEST_F(LimitsFileWriteTest, RefusesWhatTheReaderWouldRefuseAndWritesNothing) {
  struct Case {
    std::vector<ChannelLimits> limits;
    const char* error;
  };
  // One bad row refuses the whole list, even after a good one, as the first case shows. Minus
  // infinity as the upper limit is also below the lower one, yet the message is about the range,
  // so that error takes precedence.
  const Case cases[] = {
      {{{1, 1.0f, 0.0f}, {0, 1.0f, 0.0f}}, "limits not saved: channel 0: channel must be 1 to 60"},
      {{{61, 1.0f, 0.0f}}, "limits not saved: channel 61: channel must be 1 to 60"},
      {{{5, 500.5f, 0.0f}}, "limits not saved: channel 5: limits must be numbers from -500 to 500"},
      {{{5, 1.0f, std::numeric_limits<float>::quiet_NaN()}},
       "limits not saved: channel 5: limits must be numbers from -500 to 500"},
      {{{5, -std::numeric_limits<float>::infinity(), 0.0f}},
       "limits not saved: channel 5: limits must be numbers from -500 to 500"},
      {{{9, 0.1f, 0.2f}}, "limits not saved: channel 9: the upper limit is below the lower one"},
      {{{9, 1.0f, 0.0f}, {9, 2.0f, 0.0f}}, "limits not saved: channel 9: named twice"},
  };
  const fs::path path = dir_ / "limits.csv";
  for (const Case& c : cases) {
    EXPECT_EQ(WriteLimitsFile(path, c.limits), c.error);
    EXPECT_FALSE(fs::exists(path));
  }
  // Not even a scratch file may be left behind, whatever its name.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LimitsFileWriteTest, AFolderThatCannotBeWrittenIsNamed) {
  std::ofstream(dir_ / "file") << "in the folder's place";
  const std::string error = WriteLimitsFile(dir_ / "file" / "limits.csv", {{1, 1.0f, 0.0f}});
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(error.rfind("cannot make the folder " + (dir_ / "file").string(), 0), 0u) << error;
}

}  // namespace
}  // namespace tarvix::settings
