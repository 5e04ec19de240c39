// The station's settings across restarts: what each command keeps, what a new window on the
// same file shows, and what a bad file or a folder that cannot be written leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using testing::FakeControls;
using testing::Main;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One start of the window on a settings file, as a restart would make it.
struct Station {
  explicit Station(std::optional<fs::path> file) {
    controls.serialPorts = {"ttyS0", "ttyS1"};
    Options options;
    options.settingsFile = std::move(file);
    dialog = std::make_unique<CTarvixDlg>(controls, options);
    dialog->OnInitDialog();
  }
  std::string& Text(int id) { return controls[Main(id)].text; }
  std::string Status() { return Text(res::kStatusLine); }

  FakeControls controls;
  std::unique_ptr<CTarvixDlg> dialog;
};

class KeptSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-kept"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File() const { return dir_ / "tarvix.ini"; }

  // Sets every value the window's own commands keep without a hub.
  static void SetEach(Station& station) {
    station.Text(res::kChannelEdit) = "7";
    station.dialog->OnSwitchDisplay();
    station.Text(res::kUpperLimitEdit) = "1.25";
    station.Text(res::kLowerLimitEdit) = "-0.5";
    station.dialog->OnSetLimits();
    station.Text(res::kIntervalEdit) = "1500";
    station.dialog->OnSetRecordInterval();
    station.controls[Main(res::kPrecisionBox)].selection = 1;
    station.dialog->OnPrecisionChange();
  }

  fs::path dir_;
};

TEST_F(KeptSettingsTest, EachKeptValueComesBackAfterARestart) {
  {
    Station first(File());
    SetEach(first);
    EXPECT_TRUE(first.controls.messages.empty());
  }
  Station again(File());
  EXPECT_EQ(again.Text(res::kChannelEdit), "7");
  EXPECT_EQ(again.Text(res::kUpperLimitEdit), "1.250");
  EXPECT_EQ(again.Text(res::kLowerLimitEdit), "-0.500");
  EXPECT_EQ(again.Text(res::kIntervalEdit), "1500");
  EXPECT_EQ(again.controls[Main(res::kPrecisionBox)].selection, 1);
  MonitorState& state = again.dialog->State();
  EXPECT_EQ(state.selectedChannel.load(), 6);
  EXPECT_EQ(state.limits.Channel(6).upper, 1.25f);
  EXPECT_EQ(state.limits.Channel(6).lower, -0.5f);
  EXPECT_EQ(state.limits.Channel(0).upper, 0.0f);
  EXPECT_EQ(state.recordIntervalMs.load(), 1500);
  EXPECT_EQ(state.scale.load(), kFineScale);
  EXPECT_EQ(again.Status(), "未连接");
}

// The line of the last connect: a port the system does not list is added and selected.
TEST_F(KeptSettingsTest, KeptLineFillsTheConnectBoxes) {
  for (const char* port : {"/dev/ttyUSB7", "ttyS1"}) {
    settings::StationSettings kept;
    kept.port = port;
    kept.baud = 9600;
    kept.parity = 2;
    kept.address = 17;
    ASSERT_EQ(settings::SaveStation(File(), kept), "");
    Station station(File());
    const testing::FakeControl& box = station.controls[Main(res::kPortBox)];
    EXPECT_EQ(std::count(box.entries.begin(), box.entries.end(), port), 1) << port;
    EXPECT_EQ(box.entries.at(static_cast<std::size_t>(box.selection)), port);
    EXPECT_EQ(station.controls[Main(res::kBaudBox)].selection, 0);
    EXPECT_EQ(station.controls[Main(res::kParityBox)].selection, 2);
    EXPECT_EQ(station.Text(res::kAddressEdit), "17");
  }
}

struct Refusal {
  const char* name;
  int box;
  const char* text;
  void (CTarvixDlg::*command)();
};

class RefusalTest : public KeptSettingsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, SavesNothing) {
  Station station(File());
  SetEach(station);
  const std::string before = FileText(File());
  ASSERT_FALSE(before.empty());
  station.Text(GetParam().box) = GetParam().text;
  (station.dialog.get()->*GetParam().command)();
  EXPECT_EQ(station.controls.messages.size(), 1u);
  EXPECT_EQ(FileText(File()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, RefusalTest,
    ::testing::Values(
        Refusal{"channel", res::kChannelEdit, "61", &CTarvixDlg::OnSwitchDisplay},
        Refusal{"interval", res::kIntervalEdit, "0", &CTarvixDlg::OnSetRecordInterval},
        Refusal{"limits", res::kUpperLimitEdit, "600", &CTarvixDlg::OnSetLimits},
        Refusal{"limits_below", res::kUpperLimitEdit, "-3", &CTarvixDlg::OnSetLimits}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad line or value takes its default and is named; every other value is kept.
TEST_F(KeptSettingsTest, GarbageFileKeepsWhatIsGoodAndNamesTheLine) {
  WriteText(File(), "[window]\nchannel = 9\n[record]\ninterval_ms = soon\n\x01garbage\n");
  ::testing::internal::CaptureStdout();
  Station station(File());
  const std::string told = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(station.Text(res::kChannelEdit), "9");
  EXPECT_EQ(station.Text(res::kIntervalEdit), "200");
  EXPECT_EQ(station.Status(),
            "未连接 | 设置文件 " + settings::PathText(File()) + " 第 4 行有误，用默认值");
  // The status line has room for the first; every one is told with its line and key.
  const std::string path = settings::PathText(File());
  EXPECT_NE(told.find("settings file: " + path + ", line 4 (record.interval_ms): "),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("settings file: " + path + ", line 5: "), std::string::npos) << told;
}

TEST_F(KeptSettingsTest, UnreadableFileGivesTheDefaults) {
  fs::create_directories(File());  // a folder where the file should be
  Station station(File());
  EXPECT_EQ(station.Text(res::kChannelEdit), "1");
  EXPECT_EQ(station.Status(),
            "未连接 | 设置文件 " + settings::PathText(File()) + " 无法读取，用默认值");
}

// A file that could not be read may still hold all of the user's settings: it is never saved
// over, and the status line says that nothing is kept.
TEST_F(KeptSettingsTest, UnreadableFileIsNotSavedOver) {
  const std::string big =
      "[window]\nchannel = 9\n; " + std::string(settings::kMaxSettingsFileSize, 'x') + "\n";
  WriteText(File(), big);
  Station station(File());
  EXPECT_EQ(station.Text(res::kChannelEdit), "1");
  EXPECT_EQ(station.Status(),
            "未连接 | 设置文件 " + settings::PathText(File()) + " 无法读取，用默认值");
  SetEach(station);
  EXPECT_EQ(station.dialog->State().recordIntervalMs.load(), 1500);
  EXPECT_EQ(station.Status(), "未连接 | 设置无法保存");
  EXPECT_EQ(FileText(File()), big);
}

// A folder that cannot be made: the window runs, and says from the start that nothing is kept.
TEST_F(KeptSettingsTest, FolderThatCannotBeWrittenIsNamedAndTheCommandStillWorks) {
  WriteText(dir_ / "plain", "a file, not a folder");
  Station station(dir_ / "plain" / "tarvix.ini");
  EXPECT_EQ(station.Status(), "未连接 | 设置无法保存");
  station.Text(res::kIntervalEdit) = "900";
  station.dialog->OnSetRecordInterval();
  EXPECT_EQ(station.dialog->State().recordIntervalMs.load(), 900);
  EXPECT_EQ(station.Status(), "未连接 | 设置无法保存");
  EXPECT_TRUE(station.controls.messages.empty());
  // No folder for the file at all.
  EXPECT_EQ(Station(fs::path()).Status(), "未连接 | 设置无法保存");
}

// The start-up's check that the folder can be written leaves the folder and the file as they were.
TEST_F(KeptSettingsTest, StartUpCheckLeavesNoTrace) {
  const fs::path folder = dir_ / "new" / "Tarvix";
  Station(folder / "tarvix.ini");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  const std::string bad = "[window]\nchannel = 99\n";
  WriteText(File(), bad);
  Station station(File());
  EXPECT_EQ(FileText(File()), bad);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// --defaults: the defaults whatever the file holds, and the file as it was.
TEST_F(KeptSettingsTest, DefaultsNeitherReadNorWrite) {
  {
    Station first(File());
    SetEach(first);
  }
  const std::string before = FileText(File());
  Station station(std::nullopt);
  EXPECT_EQ(station.Text(res::kChannelEdit), "1");
  EXPECT_EQ(station.Text(res::kUpperLimitEdit), "0.000");
  EXPECT_EQ(station.Text(res::kIntervalEdit), "200");
  EXPECT_EQ(station.controls[Main(res::kPrecisionBox)].selection, 0);
  station.Text(res::kChannelEdit) = "3";
  station.dialog->OnSwitchDisplay();
  EXPECT_EQ(FileText(File()), before);
}

// Two windows, one per hub, each on its own profile's file at the same time.
TEST_F(KeptSettingsTest, TwoProfilesSideBySide) {
  const fs::path a = dir_ / "tarvix-a.ini";
  const fs::path b = dir_ / "tarvix-b.ini";
  {
    Station first(a);
    Station second(b);
    first.Text(res::kChannelEdit) = "11";
    first.dialog->OnSwitchDisplay();
    second.Text(res::kChannelEdit) = "22";
    second.dialog->OnSwitchDisplay();
  }
  EXPECT_EQ(Station(a).Text(res::kChannelEdit), "11");
  EXPECT_EQ(Station(b).Text(res::kChannelEdit), "22");
}

}  // namespace
}  // namespace tarvix::dialog
