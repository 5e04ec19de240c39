// Replays the kept fuzz corpus through the same properties, in every ordinary test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ini_check.h"
#include "limits_check.h"
#include "stream_check.h"

namespace {

// The directory iterator throws when the corpus folder is missing, so a wrong path fails the test.
// A broken property is reported with its file's path and the loop goes on, since EXPECT does not
// end the test.
TEST(FuzzCorpus, EveryKeptStreamHoldsTheProperties) {
  const std::filesystem::path corpus = TARVIX_FUZZ_CORPUS;
  int streams = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(tarvix::fuzz::CheckStream(bytes), "") << entry.path();
    ++streams;
  }
  // An empty folder would pass the loop unchecked, hence the floor of five files.
  EXPECT_GE(streams, 5);
}

TEST(FuzzCorpus, EveryKeptSettingsFileReadsBackTheSame) {
  const std::filesystem::path corpus = TARVIX_SETTINGS_CORPUS;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(tarvix::fuzz::CheckIniRoundTrip(text), "") << entry.path();
    ++files;
  }
  EXPECT_GE(files, 5);
}

TEST(FuzzCorpus, EveryKeptLimitsFileReadsBackTheSame) {
  const std::filesystem::path corpus = TARVIX_LIMITS_CORPUS;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // A file the reader refuses also passes, provided the refusal names its line and gives no
    // limits.
    EXPECT_EQ(tarvix::fuzz::CheckLimitsRoundTrip(text), "") << entry.path();
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
