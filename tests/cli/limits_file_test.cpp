/*
 * Checks how channel limits are read, first from text through ParseLimits and then from a path
 * through ReadLimitsFile. One table covers which texts are accepted and how a refusal begins, a
 * second the exact floats that come out. The POSIX-only part builds awkward paths in a scratch
 * directory made afresh for each case, and expects an error that names the path and gives the
 * reason. A refused input yields no limits at all, even when its earlier lines were good.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "cli/commands.h"

namespace tarvix::cli {
namespace {

namespace fs = std::filesystem;

struct LimitsCase {
  const char* text;
  std::size_t count;
  const char* error;  // the start of the message, or "" when the file is good
};

// Prints the text quoted and escaped, so line ends and odd bytes in a failing row stay visible on
// one line.
void PrintTo(const LimitsCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text));
}

class LimitsFiles : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(LimitsFiles, AreReadOrRefusedWithTheLineNumber) {
  const LimitsParse parsed = ParseLimits(GetParam().text);
  EXPECT_EQ(parsed.limits.size(), GetParam().count);
  // Good rows need their own branch: an empty prefix matches every message, so the check below
  // would pass whatever the error said.
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
  } else {
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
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
        LimitsCase{"\xE4\xB8\x8A,1,0\n", 0, "line 1: channel"},
        LimitsCase{"\xEF\xBB\xBF"
                   "1,1,0\r\n2,1,0\r\n",
                   2, ""},
        LimitsCase{"\xEF\xBB\xBF# a comment first\n1,1,0\n", 1, ""},
        LimitsCase{"1,1,0\n\xEF\xBB\xBF"
                   "2,1,0\n",
                   0, "line 2: channel"},
        LimitsCase{"+5,+1,-1\n", 1, ""}, LimitsCase{"1,+-1,-2\n", 0, "line 1: limits"},
        LimitsCase{"1,++1,0\n", 0, "line 1: limits"}, LimitsCase{"1,1,1e-50\n", 1, ""},
        LimitsCase{"1,1e-400,-1\n", 1, ""}, LimitsCase{"1,1e400,0\n", 0, "line 1: limits"},
        LimitsCase{"1,0.0000000000000000000000000001e-9999,-1\n", 1, ""},
        LimitsCase{"1,5e2,-5E+2\n", 1, ""}, LimitsCase{"1,inf,0\n", 0, "line 1: limits"},
        LimitsCase{"1,0.5,0.6\n", 0, "line 1: the upper limit is below"},
        LimitsCase{"1,0.5,0.5\n", 1, ""},
        LimitsCase{"7,1,0\n# again\n7,2,0\n", 0,
                   "line 3: channel 7 is named again (first on line 1)"},
        LimitsCase{"7,1,0\n+7,2,0\n", 0, "line 2: channel 7 is named again"},
        // A comment after the fields, as after anything else.
        LimitsCase{"1,5,-5 # note\n2,1,0# note, with commas, 3\n", 2, ""},
        LimitsCase{"  # indented\n1,1,0\t#\n", 1, ""},
        LimitsCase{"1,5 # ,-5\n", 0, "line 1: expected"},
        LimitsCase{"1,5,-5 # note\n2,0,1 # upper below lower\n", 0,
                   "line 2: the upper limit is below"}));

struct LimitValues {
  const char* text;
  float upper;
  float lower;
};

void PrintTo(const LimitValues& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text));
}

class LimitNumbers : public ::testing::TestWithParam<LimitValues> {};

TEST_P(LimitNumbers, ReadAsTheirValue) {
  const LimitsParse parsed = ParseLimits(GetParam().text);
  // Stops the test here on a refusal, because the lines below index the first element.
  ASSERT_EQ(parsed.limits.size(), 1u) << parsed.error;
  // Compared exactly, so 0.1 must round to the same float as the literal 0.1f. Negative zero
  // equals zero, so the sign left by -1e-400 is not checked.
  EXPECT_EQ(parsed.limits[0].upper, GetParam().upper);
  EXPECT_EQ(parsed.limits[0].lower, GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(Table, LimitNumbers,
                         ::testing::Values(LimitValues{"1,+5,-5", 5.0f, -5.0f},
                                           LimitValues{"1,1,1e-50", 1.0f, 0.0f},
                                           LimitValues{"1,1e-400,-1e-400", 0.0f, 0.0f},
                                           LimitValues{"1,5e2,-500", 500.0f, -500.0f},
                                           LimitValues{"1,0.25,.125", 0.25f, 0.125f},
                                           LimitValues{"1,0.1,-0.1", 0.1f, -0.1f},
                                           LimitValues{"1,5,-5 # note", 5.0f, -5.0f}));

TEST(LimitsFiles, MissingFileIsNamed) {
  const LimitsParse parsed = ReadLimitsFile("/nonexistent/limits.csv");
  EXPECT_NE(parsed.error.find("/nonexistent/limits.csv"), std::string::npos);
}

#ifndef _WIN32
// Devices, pipes and links of these kinds are POSIX's own.
struct HostileFile {
  const char* name;
  // Creates whatever the case needs inside dir and returns the path; the device row ignores dir.
  std::function<std::string(const fs::path& dir)> make;  // the path to read
  const char* error;                                     // part of the message
};

void PrintTo(const HostileFile& c, std::ostream* os) {
  *os << c.name;
}

class HostileLimitsFiles : public ::testing::TestWithParam<HostileFile> {
 protected:
  void SetUp() override {
    // The process id and case name keep test processes running at the same time out of each
    // other's directories. Anything left under that name by an earlier run is removed first, since
    // mkfifo and create_symlink fail on an existing path.
    dir_ = fs::temp_directory_path() /
           ("tarvix-limits-" + std::to_string(getpid()) + "-" + std::string(GetParam().name));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Links are removed themselves and not followed, so the symlink loop is cleaned up like any
  // other entry.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// Each is refused at once with its reason; none is read without bound or blocks.
TEST_P(HostileLimitsFiles, AreRefusedWithTheirReason) {
  const std::string path = GetParam().make(dir_);
  const LimitsParse parsed = ReadLimitsFile(path);
  EXPECT_TRUE(parsed.limits.empty());
  EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
  EXPECT_EQ(parsed.error.rfind("cannot read " + path, 0), 0u) << parsed.error;
}

std::string WriteText(const fs::path& path, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed back for reading.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileLimitsFiles,
    ::testing::Values(
        HostileFile{"EndlessDevice", [](const fs::path&) { return std::string("/dev/zero"); },
                    "not a regular file"},
        HostileFile{"Fifo",
                    [](const fs::path& dir) {
                      const fs::path fifo = dir / "limits.fifo";
                      // No process ever opens this pipe for writing, so a plain blocking open for
                      // reading would hang the test.
                      EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                      return fifo.string();
                    },
                    "not a regular file"},
        HostileFile{"Folder", [](const fs::path& dir) { return dir.string(); },
                    "not a regular file"},
        HostileFile{"OverTheCap",
                    [](const fs::path& dir) {
                      // One byte over the cap, and nothing but blank lines, so size is the only
                      // ground for refusal.
                      return WriteText(dir / "big.csv", std::string(kLimitsFileCap + 1, '\n'));
                    },
                    "larger than 1 MiB"},
        HostileFile{"SymlinkLoop",
                    [](const fs::path& dir) {
                      // A link may be created before its target exists, so a can point to b before
                      // b is made; resolving either one then never ends.
                      fs::create_symlink(dir / "b", dir / "a");
                      fs::create_symlink(dir / "a", dir / "b");
                      return (dir / "a").string();
                    },
                    "symbolic links"},
        HostileFile{"NameTooLong",
                    [](const fs::path& dir) { return (dir / std::string(300, 'n')).string(); },
                    "too long"},
        HostileFile{"Missing", [](const fs::path& dir) { return (dir / "none.csv").string(); },
                    "No such file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LimitsFiles, AFileAtTheCapIsRead) {
  const fs::path path = fs::temp_directory_path() / ("tarvix-cap-" + std::to_string(getpid()));
  std::string text = "1,1,0\n";
  // Pads with blank lines to exactly the cap, the largest size accepted, while the content still
  // holds a single limit. OverTheCap covers the next byte up.
  text.resize(kLimitsFileCap, '\n');
  const LimitsParse parsed = ReadLimitsFile(WriteText(path, text));
  // No fixture cleans up after this test, so the file is removed as soon as it has been parsed.
  fs::remove(path);
  EXPECT_EQ(parsed.limits.size(), 1u) << parsed.error;
}
#endif

}  // namespace
}  // namespace tarvix::cli
