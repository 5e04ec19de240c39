// The parts file: its rows as the record file prints values, read back whole, one file per
// day, and a full disk or an unmakeable file handled as the record file handles them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gauge/parts_file.h"
#include "scratch_dir.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "file_size_limit.h"
#endif

namespace {

namespace fs = std::filesystem;
using tarvix::gauge::Part;
using tarvix::gauge::PartsFile;
using tarvix::gauge::Verdict;

Part SomePart(uint64_t number, std::string time) {
  Part part;
  part.number = number;
  part.time = std::move(time);
  part.ok = number % 2 == 0;
  for (std::size_t i = 0; i < 60; ++i) {
    if (i >= 50) continue;  // not carried
    part.channels[i].value = static_cast<float>(i) * 0.125f - 3.0f + static_cast<float>(number);
    part.channels[i].verdict =
        i % 3 == 0 ? Verdict::kNone : (i % 3 == 1 ? Verdict::kOk : Verdict::kNg);
  }
  return part;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PartsFile, RowFieldsAsTheRecordFilePrintsThem) {
  Part part = SomePart(7, "2026-12-25T09:30:00.250+08:00");
  part.channels[0].value = -1.5f;
  part.channels[1].value = 0.001f;
  const std::string row = tarvix::gauge::FormatPartRow(part);
  EXPECT_EQ(row.rfind("7,2026-12-25T09:30:00.250+08:00,ng,-1.500000,,0.001000,ok,", 0), 0u) << row;
  EXPECT_TRUE(row.ends_with(",,,,\r\n")) << row;  // the last channels were not carried
  const std::string header = tarvix::gauge::PartsHeader();
  EXPECT_EQ(header.rfind("part,time,result,ch1,ok1,ch2,ok2,", 0), 0u);
  EXPECT_TRUE(header.ends_with(",ch60,ok60"));
}

TEST(PartsFile, ReadsBackWhatItWrote) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  std::vector<Part> parts;
  {
    PartsFile file = PartsFile::InFolder(dir.string());
    for (uint64_t n = 1; n <= 5; ++n) {
      parts.push_back(SomePart(n, "2026-12-25T10:00:0" + std::to_string(n) + ".000+01:00"));
      const auto written = file.Append(parts.back());
      ASSERT_TRUE(written.ok) << written.error;
      EXPECT_EQ(fs::path(written.name), dir / "parts-2026-12-25.csv");  // either separator
    }
    // Each row is in the file as soon as Append returns, before any close.
    EXPECT_EQ(tarvix::gauge::ParseParts(Contents(dir / "parts-2026-12-25.csv")).parts.size(), 5u);
  }
  const auto read = tarvix::gauge::ReadPartsFile((dir / "parts-2026-12-25.csv").string());
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.parts, parts);
  fs::remove_all(dir);
}

// A later start adds to the day's file under its one header; a new day begins a new file.
TEST(PartsFile, AddsToTheDaysFileAndBeginsANewOneEachDay) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  {
    PartsFile file = PartsFile::InFolder(dir.string());
    ASSERT_TRUE(file.Append(SomePart(1, "2026-12-25T23:59:59.000+01:00")).ok);
  }
  {
    PartsFile file = PartsFile::InFolder(dir.string());
    ASSERT_TRUE(file.Append(SomePart(2, "2026-12-25T23:59:59.900+01:00")).ok);
    ASSERT_TRUE(file.Append(SomePart(3, "2026-12-26T00:00:00.100+01:00")).ok);
  }
  const auto first = tarvix::gauge::ReadPartsFile((dir / "parts-2026-12-25.csv").string());
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(first.parts.size(), 2u);
  EXPECT_EQ(first.parts[1].number, 2u);
  const auto second = tarvix::gauge::ReadPartsFile((dir / "parts-2026-12-26.csv").string());
  ASSERT_EQ(second.error, "");
  ASSERT_EQ(second.parts.size(), 1u);
  EXPECT_EQ(second.parts[0].number, 3u);
  fs::remove_all(dir);
}

// Opened ahead to learn that it can be written: a file made so and left without a part is
// removed at the close, one that was there already is kept.
TEST(PartsFile, OpenedAheadAndLeftEmptyLeavesNothingBehind) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  {
    PartsFile file = PartsFile::InFolder(dir.string());
    const auto opened = file.OpenFor("2026-12-25T10:00:00.000+00:00");
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_TRUE(fs::exists(dir / "parts-2026-12-25.csv"));
  }
  EXPECT_FALSE(fs::exists(dir / "parts-2026-12-25.csv"));
  std::ofstream(dir / "kept.csv").close();
  {
    PartsFile file = PartsFile::AtPath((dir / "kept.csv").string());
    ASSERT_TRUE(file.OpenFor("2026-12-25T10:00:00.000+00:00").ok);
  }
  EXPECT_TRUE(fs::exists(dir / "kept.csv"));
  fs::remove_all(dir);
}

// A file that is there is added to only when it is a parts file ending in a whole row: a part
// written after other lines, or glued onto a torn row, would spoil the file. One that an
// editor saved without a last line end gets its part on a line of its own.
TEST(PartsFile, AddsOnlyToAFileThatReadsAsPartsFile) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  const std::string header = tarvix::gauge::PartsHeader() + "\r\n";
  std::string lastRowOpen = header + tarvix::gauge::FormatPartRow(SomePart(4, "t"));
  lastRowOpen.resize(lastRowOpen.size() - 2);
  // More rows than the ends of a file that are read to know it.
  std::string longFile = header;
  for (uint64_t n = 1; n <= 20; ++n) longFile += tarvix::gauge::FormatPartRow(SomePart(n, "t"));
  struct Case {
    std::string text;
    std::string refusal;  // "" when the part is added
    uint64_t lastNumber;
  };
  const Case cases[] = {
      {longFile, "", 20},
      {longFile + "21,2026-12-25T10:0", "the last row: 2 fields, not 123", 0},
      {"my own notes, not a parts file\r\n", "line 1: not the header of a parts file", 0},
      {header + tarvix::gauge::FormatPartRow(SomePart(1, "t")) + "2,2026-12-25T10:0",
       "the last row: 2 fields, not 123", 0},
      {header, "", 0},
      {"\xEF\xBB\xBF" + header, "", 0},  // saved as UTF-8 by a spreadsheet
      {lastRowOpen, "", 4},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / "parts.csv";
    std::ofstream(path, std::ios::binary) << c.text;
    {
      PartsFile file = PartsFile::AtPath(path.string());
      const auto opened = file.OpenFor("2026-12-25T10:00:00.000+00:00");
      const uint64_t lastNumber = file.LastPartNumber();
      const auto written = file.Append(SomePart(9, "2026-12-25T10:00:00.000+00:00"));
      if (!c.refusal.empty()) {
        EXPECT_FALSE(opened.ok);
        EXPECT_FALSE(written.ok);
        EXPECT_NE(written.error.find(c.refusal + "; parts are only added to a parts file"),
                  std::string::npos)
            << written.error;
        EXPECT_EQ(Contents(path), c.text);
        continue;
      }
      ASSERT_TRUE(opened.ok) << opened.error;
      EXPECT_EQ(lastNumber, c.lastNumber);
      ASSERT_TRUE(written.ok) << written.error;
      EXPECT_EQ(file.LastPartNumber(), 9u);
    }
    const auto read = tarvix::gauge::ReadPartsFile(path.string());
    ASSERT_EQ(read.error, "") << c.text.substr(0, 40);
    ASSERT_FALSE(read.parts.empty());
    EXPECT_EQ(read.parts.back().number, 9u);
    EXPECT_EQ(Contents(path).rfind(c.text, 0), 0u);  // what was there is kept as it was
  }
  fs::remove_all(dir);
}

#ifndef _WIN32
// A pipe or a device could be read without end, or block for ever, and would swallow parts:
// only a plain file is read or added to, and anything else is refused at once.
TEST(PartsFile, ANamedPipeOrADeviceIsRefusedAtOnce) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  const fs::path pipe = dir / "pipe.csv";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& path : {pipe, fs::path("/dev/zero")}) {
    const auto read = tarvix::gauge::ReadPartsFile(path.string());
    EXPECT_EQ(read.error, "cannot read " + path.string() + ": not a regular file");
    PartsFile file = PartsFile::AtPath(path.string());
    const auto written = file.Append(SomePart(1, "2026-12-25T10:00:00.000+00:00"));
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.error.find("not a regular file"), std::string::npos) << written.error;
  }
  fs::remove_all(dir);
}
#endif

// Two stations started from one folder share its day's file name: the second writer would put
// its rows over the first's. It is refused while the first holds the file, then may add to it.
TEST(PartsFile, OneWriterAtATime) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  const std::string path = (dir / "parts.csv").string();
  std::vector<Part> parts;
  {
    PartsFile first = PartsFile::AtPath(path);
    parts.push_back(SomePart(1, "2026-12-25T10:00:00.000+00:00"));
    ASSERT_TRUE(first.Append(parts.back()).ok);
    PartsFile second = PartsFile::AtPath(path);
    EXPECT_FALSE(second.OpenFor("2026-12-25T10:00:00.500+00:00").ok);
    const auto refused = second.Append(SomePart(1, "2026-12-25T10:00:00.500+00:00"));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(path), std::string::npos) << refused.error;
    parts.push_back(SomePart(2, "2026-12-25T10:00:01.000+00:00"));
    ASSERT_TRUE(first.Append(parts.back()).ok);
  }
  {
    PartsFile later = PartsFile::AtPath(path);
    ASSERT_TRUE(later.OpenFor("2026-12-25T10:00:02.000+00:00").ok);
    EXPECT_EQ(later.LastPartNumber(), 2u);
    parts.push_back(SomePart(3, "2026-12-25T10:00:02.000+00:00"));
    ASSERT_TRUE(later.Append(parts.back()).ok);
  }
  const auto read = tarvix::gauge::ReadPartsFile(path);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.parts, parts);
  fs::remove_all(dir);
}

#ifndef _WIN32
// The window keeps the day's file open all day. Removed, moved away or saved over by an editor
// (a new file renamed onto the name) meanwhile, the next part goes to the file that has the name
// then, not into the one that no longer has it, where nobody would ever find it.
TEST(PartsFile, TheNextPartGoesToTheFileThatNowHasTheName) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  const fs::path path = dir / "parts.csv";
  const std::string header = tarvix::gauge::PartsHeader() + "\r\n";
  const std::string edited = header + tarvix::gauge::FormatPartRow(SomePart(7, "t"));
  struct Case {
    const char* name;
    void (*change)(const fs::path& path, const std::string& edited);
    std::vector<uint64_t> numbers;  // in the file with the name afterwards
  };
  const Case cases[] = {
      {"removed", [](const fs::path& p, const std::string&) { fs::remove(p); }, {2}},
      {"moved away",
       [](const fs::path& p, const std::string&) { fs::rename(p, p.string() + ".old"); },
       {2}},
      {"saved over",
       [](const fs::path& p, const std::string& text) {
         std::ofstream(p.string() + ".tmp", std::ios::binary) << text;
         fs::rename(p.string() + ".tmp", p);
       },
       {7, 2}},
  };
  for (const Case& c : cases) {
    {
      PartsFile file = PartsFile::AtPath(path.string());
      ASSERT_TRUE(file.Append(SomePart(1, "2026-12-25T10:00:00.000+00:00")).ok);
      c.change(path, edited);
      const auto written = file.Append(SomePart(2, "2026-12-25T10:00:01.000+00:00"));
      ASSERT_TRUE(written.ok) << c.name << ": " << written.error;
    }
    const auto read = tarvix::gauge::ReadPartsFile(path.string());
    ASSERT_EQ(read.error, "") << c.name;
    std::vector<uint64_t> numbers;
    for (const Part& part : read.parts) numbers.push_back(part.number);
    EXPECT_EQ(numbers, c.numbers) << c.name;
    fs::remove(path);
    fs::remove(path.string() + ".old");
  }
  fs::remove_all(dir);
}
#endif

TEST(PartsFile, AFileThatCannotBeMadeSaysWhy) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  PartsFile file = PartsFile::InFolder((dir / "no-such-folder").string());
  const auto written = file.Append(SomePart(1, "2026-12-25T10:00:00.000+00:00"));
  EXPECT_FALSE(written.ok);
  EXPECT_NE(written.error.find("cannot create or open"), std::string::npos) << written.error;
  EXPECT_NE(written.error.find("parts-2026-12-25.csv"), std::string::npos) << written.error;
  fs::remove_all(dir);
}

#ifndef _WIN32
// Writes past the file-size limit fail as on a full disk: the file keeps its whole rows, and a
// file that the failed part itself began is removed rather than left with a header alone.
TEST(PartsFile, AFullDiskKeepsTheWholeRows) {
  const fs::path dir = tarvix::testing::MakeScratchDir("tarvix-parts");
  const std::size_t header = tarvix::gauge::PartsHeader().size() + 2;
  const std::size_t row =
      tarvix::gauge::FormatPartRow(SomePart(1, "2026-12-25T10:00:00.000+00:00")).size();
  {
    tarvix::testing::FileSizeLimit limit(header + row + row / 2);
    ASSERT_TRUE(limit.IsSet());
    PartsFile file = PartsFile::AtPath((dir / "parts.csv").string());
    ASSERT_TRUE(file.Append(SomePart(1, "2026-12-25T10:00:00.000+00:00")).ok);
    const auto failed = file.Append(SomePart(3, "2026-12-25T10:00:01.000+00:00"));
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("cannot write part 3"), std::string::npos) << failed.error;
  }
  const auto read = tarvix::gauge::ReadPartsFile((dir / "parts.csv").string());
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_EQ(read.parts[0].number, 1u);
  {
    tarvix::testing::FileSizeLimit limit(header / 2);
    PartsFile file = PartsFile::AtPath((dir / "new.csv").string());
    EXPECT_FALSE(file.Append(SomePart(1, "2026-12-25T10:00:00.000+00:00")).ok);
  }
  EXPECT_FALSE(fs::exists(dir / "new.csv"));
  fs::remove_all(dir);
}
#endif

// The row with channel 1's value written as `value`.
std::string WithFirstValue(std::string row, const std::string& value) {
  const std::size_t start = row.find(',', row.find(',', row.find(',') + 1) + 1) + 1;
  return row.replace(start, row.find(',', start) - start, value);
}

TEST(PartsFile, TheReaderNamesTheLineAtFault) {
  const std::string header = tarvix::gauge::PartsHeader() + "\r\n";
  const std::string good = tarvix::gauge::FormatPartRow(SomePart(1, "t"));
  struct Case {
    std::string text;
    std::string error;
  };
  std::string noVerdict = good;
  noVerdict.replace(noVerdict.find(",ok,"), 4, ",maybe,");
  std::string verdictWithoutValue = tarvix::gauge::FormatPartRow(SomePart(1, "t"));
  verdictWithoutValue.insert(verdictWithoutValue.size() - 2, "ok");
  const Case cases[] = {
      {"", "empty: not even a header"},
      {"part,time\r\n", "line 1: not the header of a parts file"},
      {header + good + "1,t,ok\r\n", "line 3: 3 fields, not 123"},
      {header + "x" + good, "line 2: the part number is not a whole number"},
      {header + noVerdict, "line 2: channel 2: the verdict is neither ok, ng nor empty"},
      {header + verdictWithoutValue, "line 2: channel 60 has a verdict and no value"},
      {header + WithFirstValue(good, "nan"), "line 2: channel 1: 'nan' is no value"},
      {header + WithFirstValue(good, "-inf"), "line 2: channel 1: '-inf' is no value"},
      {header + WithFirstValue(good, "4e38"), "line 2: channel 1: '4e38' is no value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tarvix::gauge::ParseParts(c.text).error, c.error) << c.text.substr(0, 40);
  }
  // A byte-order mark and LF line ends, as an editor may save it, read the same.
  std::string edited = "\xEF\xBB\xBF" + header + good;
  for (std::size_t at; (at = edited.find("\r\n")) != std::string::npos;) edited.erase(at, 1);
  const auto read = tarvix::gauge::ParseParts(edited);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.parts.size(), 1u);
}

}  // namespace
