// The settings file on disk: where it lives, what a bad or odd file gives, and that a save is
// never torn, not even by a kill between the write and the rename.
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "scratch_dir.h"
#ifndef _WIN32
#include "file_size_limit.h"
#include "scoped_env.h"
#endif

namespace tarvix::settings {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-settings"); }
  void TearDown() override { fs::remove_all(dir_); }
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST(ProfileName, KeepsTheFileInItsFolder) {
  for (const char* good : {"line2", "hub-A_1", "x"}) EXPECT_TRUE(ValidProfileName(good)) << good;
  for (const char* bad : {"", "../x", "a/b", "a\\\\b", "a.b", "两", "a b", "C:x"}) {
    EXPECT_FALSE(ValidProfileName(bad)) << bad;
  }
  EXPECT_FALSE(ValidProfileName(std::string(65, 'a')));
  EXPECT_TRUE(SettingsPath("../etc").empty());
}

#ifndef _WIN32
using tarvix::testing::ScopedEnv;

TEST(SettingsPath, FollowsTheUsersConfigFolder) {
  ScopedEnv home("HOME", "/home/op");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(SettingsPath(), fs::path("/cfg/Tarvix/tarvix.ini"));
    EXPECT_EQ(SettingsPath("line2"), fs::path("/cfg/Tarvix/tarvix-line2.ini"));
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsPath(), fs::path("/home/op/.config/Tarvix/tarvix.ini"));
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");  // not a folder the user meant
    EXPECT_EQ(SettingsPath(), fs::path("/home/op/.config/Tarvix/tarvix.ini"));
  }
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_TRUE(SettingsPath().empty());
}
#endif

TEST_F(SettingsFileTest, MissingFileIsNoErrorAndOddFilesSayWhy) {
  const SettingsRead missing = ReadSettingsFile(dir_ / "none.ini");
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.error.empty());

  fs::create_directory(dir_ / "folder.ini");
  EXPECT_EQ(ReadSettingsFile(dir_ / "folder.ini").error, "not a regular file");

  Write(dir_ / "big.ini", std::string(kMaxSettingsFileSize + 1, 'x'));
  EXPECT_EQ(ReadSettingsFile(dir_ / "big.ini").error, "larger than 1 MiB");

  // As Notepad saves "Unicode": a file no line of which would read, so it is not read at all.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("[link]\r\naddress = 7\r\n")) utf16 += {c, '\0'};
  Write(dir_ / "utf16.ini", utf16);
  EXPECT_EQ(ReadSettingsFile(dir_ / "utf16.ini").error, "UTF-16 text, not UTF-8");

  Write(dir_ / "garbage.ini", std::string("\x01\xff\xfe[\n=\n\x80zz\n[s]\nk = v\n", 20));
  const SettingsRead garbage = ReadSettingsFile(dir_ / "garbage.ini");
  EXPECT_TRUE(garbage.found);
  EXPECT_TRUE(garbage.error.empty());
  EXPECT_FALSE(garbage.problems.empty());
  EXPECT_EQ(garbage.document.Get("s", "k"), "v");
}

TEST_F(SettingsFileTest, ReplaceMakesTheFolderAndReplacesTheFileWhole) {
  const fs::path path = dir_ / "Tarvix" / "tarvix.ini";
  EXPECT_EQ(WriteWholeFile(path, "[a]\nk = 1\n"), "");
  EXPECT_EQ(Contents(path), "[a]\nk = 1\n");
  EXPECT_EQ(WriteWholeFile(path, "[a]\nk = 2\n"), "");
  EXPECT_EQ(Contents(path), "[a]\nk = 2\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, FailedReplaceSaysWhyAndKeepsTheOldFile) {
  Write(dir_ / "file", "not a folder");
  const std::string error = WriteWholeFile(dir_ / "file" / "tarvix.ini", "k = 1\n");
  EXPECT_NE(error.find("cannot make the folder"), std::string::npos) << error;

  const fs::path path = dir_ / "tarvix.ini";
  Write(path, "k = old\n");
  // A folder in the file's place cannot be replaced by a rename.
  const fs::path folderInPlace = dir_ / "in-place";
  fs::create_directories(folderInPlace / "child");
  EXPECT_NE(WriteWholeFile(folderInPlace, "k = 1\n"), "");
  EXPECT_TRUE(fs::is_directory(folderInPlace / "child"));
  EXPECT_EQ(Contents(path), "k = old\n");
}

#ifndef _WIN32
// A save that fails names the file the operator knows, never the scratch file beside it, and
// leaves the old file as it was.
TEST_F(SettingsFileTest, FailedWriteNamesTheFileAndKeepsTheOldOne) {
  const fs::path path = dir_ / "tarvix.ini";
  Write(path, "k = old\n");
  std::string error;
  {
    tarvix::testing::FileSizeLimit full(64);  // a full disk
    ASSERT_TRUE(full.IsSet());
    error = WriteWholeFile(path, std::string(1000, 'x') + "\n");
  }
  EXPECT_EQ(error.rfind("cannot write " + PathText(path) + ": ", 0), 0u) << error;
  EXPECT_EQ(Contents(path), "k = old\n");
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "tarvix.ini") << "left behind: " << entry.path();
  }
}

// A save replaces the file the user keeps, where a link to it leads, and with the permissions
// the user gave it.
TEST_F(SettingsFileTest, ASaveKeepsALinkedFileWhereItIsAndItsPermissions) {
  const fs::path kept = dir_ / "shared" / "station.ini";
  fs::create_directories(kept.parent_path());
  Write(kept, "k = old\n");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path path = dir_ / "Tarvix" / "tarvix.ini";
  fs::create_directories(path.parent_path());
  fs::create_symlink(kept, path);
  ASSERT_EQ(WriteWholeFile(path, "k = new\n"), "");
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(Contents(kept), "k = new\n");
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Nothing is left beside either.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

#ifndef _WIN32
// A link whose file is not there (not made yet, or on a share not mounted) is the user's still:
// a save makes the file where it leads, or fails and says so, and never puts a file in its place.
TEST_F(SettingsFileTest, ASaveNeverReplacesALinkToAFileNotThere) {
  const fs::path path = dir_ / "Tarvix" / "tarvix.ini";
  fs::create_directories(path.parent_path());
  fs::create_directories(dir_ / "shared");
  struct Case {
    fs::path target;
    bool saved;
  };
  for (const Case& c :
       {Case{dir_ / "shared" / "station.ini", true}, Case{"../shared/relative.ini", true},
        Case{dir_ / "unmounted" / "station.ini", false}}) {
    fs::remove(path);
    fs::create_symlink(c.target, path);
    const std::string error = WriteWholeFile(path, "k = new\n");
    EXPECT_EQ(error.empty(), c.saved) << c.target << ": " << error;
    EXPECT_TRUE(fs::is_symlink(path)) << c.target;
    EXPECT_EQ(fs::read_symlink(path), c.target);
    if (c.saved) {
      EXPECT_EQ(Contents(path), "k = new\n") << c.target;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()),
              1);
  }
}
#endif

// A process saving over and over, killed at random moments: the file is always one whole save.
TEST_F(SettingsFileTest, AKillDuringASaveLeavesTheOldOrTheNewFile) {
  const fs::path path = dir_ / "tarvix.ini";
  const std::string a = std::string(300000, 'a') + "\n";
  const std::string b = std::string(200000, 'b') + "\n";
  ASSERT_EQ(WriteWholeFile(path, a), "");
  for (int round = 0; round < 10; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; ++i) WriteWholeFile(path, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string now = Contents(path);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}
#endif

}  // namespace
}  // namespace tarvix::settings
