// The record folder: chosen in the folder dialog and kept, the one place record files go, a
// folder that cannot be written refused with its name, and the status line naming the record
// by its whole path while it runs and after it stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dialog/record_folder.h"
#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"
#include "settings/settings_file.h"

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using testing::Box;
using testing::FakeControls;
using testing::Main;

std::string Utf8(const fs::path& path) {
  return settings::PathText(path);
}

class RecordFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-record-folder"); }
  void TearDown() override {
    if (dialog_) dialog_->Shutdown();
    fs::remove_all(dir_);
  }
  void Start(std::optional<fs::path> settingsFile) {
    if (dialog_) dialog_->Shutdown();
    controls_ = std::make_unique<FakeControls>();
    Options options;
    options.settingsFile = std::move(settingsFile);
    dialog_ = std::make_unique<CTarvixDlg>(*controls_, options);
    ASSERT_TRUE(dialog_->OnInitDialog());
  }
  void ChooseFolder(std::optional<std::string> folder) {
    controls_->chosenFolder = std::move(folder);
    ASSERT_TRUE(dialog_->OnControlEvent(Main(res::kRecordFolderButton), EventKind::kAction));
  }
  void Record() {
    ASSERT_TRUE(dialog_->OnControlEvent(Main(res::kRecordButton), EventKind::kAction));
  }
  std::string Status() {
    dialog_->OnStatusTimer();
    return (*controls_)[Main(res::kStatusLine)].text;
  }
  // The record thread writes on its own: the status line is read again until it passes.
  bool WaitForStatus(const std::function<bool(const std::string&)>& passes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!passes(Status())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  static std::size_t Lines(const std::string& file) {
    std::ifstream in(fs::path(std::u8string(file.begin(), file.end())));
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  std::vector<fs::path> Csv(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".csv") files.push_back(entry.path());
    }
    return files;
  }

  fs::path dir_;
  std::unique_ptr<FakeControls> controls_;
  std::unique_ptr<CTarvixDlg> dialog_;
};

TEST_F(RecordFolderTest, ChosenFolderIsKeptAndTakesTheNextRecord) {
  const fs::path settingsFile = dir_ / "tarvix.ini";
  const fs::path folder = dir_ / "记录";
  fs::create_directories(folder);
  Start(settingsFile);
  EXPECT_EQ(dialog_->RecordFolder(), "");  // the working directory
  // Cancelled: nothing changes.
  ChooseFolder(std::nullopt);
  EXPECT_EQ(dialog_->RecordFolder(), "");
  ChooseFolder(Utf8(folder));
  EXPECT_EQ(dialog_->RecordFolder(), Utf8(folder));
  EXPECT_EQ(Status(), "未连接 | 记录文件夹：" + Utf8(folder));

  // After a restart the folder is the same, and the dialog opens on it.
  Start(settingsFile);
  EXPECT_EQ(dialog_->RecordFolder(), Utf8(folder));
  ChooseFolder(std::nullopt);
  ASSERT_EQ(controls_->folderChoices.size(), 1u);
  EXPECT_EQ(controls_->folderChoices[0], std::make_pair(std::string("记录文件夹"), Utf8(folder)));

  (*controls_)[Main(res::kIntervalEdit)].text = "20";
  dialog_->OnSetRecordInterval();
  Record();
  EXPECT_TRUE(controls_->messages.empty());
  ASSERT_EQ(Csv(folder).size(), 1u);
  const std::string whole = Utf8(Csv(folder)[0]);
  const std::string recording = "未连接 | 记录 " + whole + "：";
  EXPECT_TRUE(WaitForStatus([&](const std::string& status) {
    return status.starts_with(recording) && !status.starts_with(recording + "0 ");
  })) << Status();
  Record();  // stops
  // The last record stays named with the rows in its file, until the next one starts.
  const std::string last =
      "未连接 | 上次记录 " + whole + "：" + std::to_string(Lines(whole)) + " 行";
  EXPECT_TRUE(WaitForStatus([&](const std::string& status) { return status == last; })) << Status();
  EXPECT_EQ(Status(), last);
  Record();
  ASSERT_EQ(Csv(folder).size(), 2u);
  const std::vector<fs::path> files = Csv(folder);
  const std::string second = Utf8(files[0]) == whole ? Utf8(files[1]) : Utf8(files[0]);
  EXPECT_TRUE(Status().starts_with("未连接 | 记录 " + second + "：")) << Status();
  Record();
}

TEST_F(RecordFolderTest, FolderThatCannotBeWrittenIsNamedAndNothingStarts) {
  // A file where the folder should be: no one, root included, can make a file inside it.
  const fs::path notAFolder = dir_ / "plain-file";
  std::ofstream(notAFolder) << "x";
  Start(dir_ / "tarvix.ini");
  ChooseFolder(Utf8(notAFolder));
  Record();
  const std::vector<Box> refused = {
      {"记录文件夹 " + Utf8(notAFolder) + " 无法写入，未开始记录", ""}};
  EXPECT_EQ(controls_->messages, refused);
  EXPECT_EQ(dialog_->State().recording.load(), 0);
  EXPECT_EQ((*controls_)[Main(res::kRecordButton)].text, "记录");
  EXPECT_EQ(Status().find("记录 "), std::string::npos) << Status();
}

TEST(WholePathTest, ANameInTheWorkingDirectoryGetsItsFolder) {
  const std::string here = settings::PathText(fs::current_path());
  EXPECT_EQ(WholePath("5123.csv"), settings::PathText(fs::current_path() / "5123.csv"));
  EXPECT_EQ(WholePath(here + "/a/../5123.csv"),
            settings::PathText(fs::current_path() / "5123.csv"));
}

}  // namespace
}  // namespace tarvix::dialog
