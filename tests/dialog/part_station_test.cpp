// The window's part capture against a front end in memory: the measure button and its key, the
// refusals of readings that are not live, the result and the counts, the reset, the day's parts
// file read back, and the part number and counts kept across a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "gauge/parts_file.h"
#include "record_folder_settings.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"
#ifndef _WIN32
#include "comma_locale.h"
#endif

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using testing::FakeControls;
using testing::Main;

// A poll: channel c reads c / 8 when the poll carried it.
PollCycle Cycle(Outcome outcome, int channels = kChannelCount) {
  static uint64_t polls = 0;
  PollCycle cycle;
  cycle.readings.outcome = outcome;
  cycle.readings.channels = outcome == Outcome::kGood ? channels : 0;
  cycle.readings.polls = ++polls;
  for (int c = 1; c <= kChannelCount; ++c) {
    cycle.readings.values[static_cast<std::size_t>(c - 1)] = static_cast<float>(c) / 8.0f;
  }
  cycle.shown = outcome == Outcome::kGood;
  cycle.sample = cycle.readings.values[0];
  cycle.started = std::chrono::steady_clock::now();
  return cycle;
}

// One start of the window, as a restart makes it, with its record folder and settings file.
struct Station {
  Station(const fs::path& folder, std::optional<fs::path> settings) {
    // Without a file of the test's, a fresh one beside the folder (which may be no folder at
    // all), gone with the station; with one, a restart finds what the last start kept.
    if (!settings) ownSettings_ = fs::path(folder) += ".ini";
    const fs::path file = settings.value_or(ownSettings_);
    Options options;
    options.settingsFile = file;
    if (!settings || !fs::exists(file)) {
      std::string error;
      options = tarvix::testing::RecordingInto(folder, file, &error);
      EXPECT_EQ(error, "");
    }
    dialog = std::make_unique<CTarvixDlg>(controls, options);
    dialog->OnInitDialog();
    // As after a connect: the tests hand the polls in themselves.
    dialog->State().link.Opened();
  }
  void Report(const PollCycle& cycle) {
    dialog->CycleCompleted(cycle);
    controls.RunPosted();
  }
  // The key the view maps to the measure button.
  void PressKey(const std::string& key) {
    ASSERT_TRUE(controls.shortcuts.contains(key)) << key;
    dialog->OnControlEvent(controls.shortcuts.at(key), EventKind::kAction);
  }
  void Limits(int channel, float upper, float lower) {
    dialog->State().limits.SetChannel(channel - 1, {upper, lower});
  }
  std::string& Text(int id) { return controls[Main(id)].text; }

  ~Station() {
    dialog.reset();
    if (!ownSettings_.empty()) fs::remove(ownSettings_);
  }

  FakeControls controls;
  std::unique_ptr<CTarvixDlg> dialog;

 private:
  fs::path ownSettings_;
};

class PartStationTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tarvix::testing::MakeScratchDir("tarvix-parts"); }
  void TearDown() override { fs::remove_all(dir_); }

  // The parts of the one parts file in the folder; none when there is no file.
  std::vector<gauge::Part> PartsInFolder() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with("parts-")) files.push_back(entry.path());
    }
    if (files.empty()) return {};
    EXPECT_EQ(files.size(), 1u);
    const gauge::PartsRead read = gauge::ReadPartsFile(files[0].string());
    EXPECT_EQ(read.error, "");
    return read.parts;
  }
  fs::path Settings() const { return dir_ / "tarvix.ini"; }

  fs::path dir_;
};

TEST_F(PartStationTest, StartsWithTheKeyTheTriggerListAndEmptyCounts) {
  Station station(dir_, std::nullopt);
  EXPECT_EQ(station.controls[Main(res::kTriggerBox)].entries,
            (std::vector<std::string>{"按键", "自动"}));
  EXPECT_EQ(station.controls[Main(res::kTriggerBox)].selection, 0);
  ASSERT_TRUE(station.controls.shortcuts.contains("F2"));
  EXPECT_EQ(station.controls.shortcuts.at("F2"), Main(res::kMeasureButton));
  EXPECT_EQ(station.Text(res::kPartCounts), "零件 0　合格 0　不合格 0　合格率 -");
  EXPECT_EQ(station.Text(res::kPartResult), "");
  EXPECT_GT(station.controls[Main(res::kPartResult)].font.height, 0);
}

TEST_F(PartStationTest, TheKeyTakesAPartFromTheLatestPollIntoTheDaysFile) {
  Station station(dir_, std::nullopt);
  station.Limits(1, 1.0f, 0.0f);
  station.Report(Cycle(Outcome::kGood, 40));  // channels 41 to 60 not carried, none has limits
  station.PressKey("F2");

  EXPECT_EQ(station.Text(res::kPartResult), "合格");
  EXPECT_EQ(station.controls[Main(res::kPartResult)].look, ValueLook::kPassed);
  EXPECT_EQ(station.Text(res::kPartCounts), "第 1 件　零件 1　合格 1　不合格 0　合格率 100.0%");
  EXPECT_NE(station.Text(res::kStatusLine).find("测量：第 1 件 合格"), std::string::npos)
      << station.Text(res::kStatusLine);
  const std::vector<gauge::Part> parts = PartsInFolder();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].number, 1u);
  EXPECT_TRUE(parts[0].ok);
  EXPECT_EQ(parts[0].channels[0].value, 0.125f);
  EXPECT_EQ(parts[0].channels[0].verdict, gauge::Verdict::kOk);
  EXPECT_EQ(parts[0].channels[39].value, 5.0f);
  EXPECT_EQ(parts[0].channels[39].verdict, gauge::Verdict::kNone);
  EXPECT_FALSE(parts[0].channels[40].value);
  EXPECT_TRUE(fs::exists(dir_ / gauge::PartsFileNameFor(parts[0].time))) << parts[0].time;
}

TEST_F(PartStationTest, ReadingsThatAreNotLiveAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::function<void(Station&)> before;  // what the latest poll was
    const char* words;
  };
  const Case cases[] = {
      {"NoPollSinceConnecting", [](Station&) {}, "未测量：连接后尚无读数"},
      {"LatestPollFailed",
       [](Station& s) {
         s.Report(Cycle(Outcome::kGood));
         s.Report(Cycle(Outcome::kTimeout));
       },
       "未测量：最近一次读取失败（无应答）"},
      {"LatestPollLackedAChannelWithLimits",
       [](Station& s) {
         s.Limits(45, 10.0f, -10.0f);
         s.Report(Cycle(Outcome::kGood, 40));
       },
       "未测量：最近一次读取不含通道 45（已设上下限）"},
      {"NotConnected",
       [](Station& s) {
         s.Report(Cycle(Outcome::kGood));
         s.dialog->State().link.Closed();
       },
       "未测量：未连接"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Station station(dir_, std::nullopt);
    c.before(station);
    station.PressKey("F2");
    EXPECT_NE(station.Text(res::kStatusLine).find(c.words), std::string::npos)
        << station.Text(res::kStatusLine);
    EXPECT_EQ(station.Text(res::kPartResult), "");
    EXPECT_EQ(station.Text(res::kPartCounts), "零件 0　合格 0　不合格 0　合格率 -");
    EXPECT_TRUE(PartsInFolder().empty());
    EXPECT_TRUE(station.controls.messages.empty());
  }
}

TEST_F(PartStationTest, CountsYieldAndResetAskFirst) {
#ifndef _WIN32
  // The yield keeps its full stop on a desktop whose numbers have a decimal comma.
  const tarvix::testing::CommaLocale comma;
#endif
  Station station(dir_, std::nullopt);
  station.Limits(2, 0.3f, 0.2f);  // 0.25: within
  station.Report(Cycle(Outcome::kGood));
  station.PressKey("F2");
  station.Limits(2, 0.1f, 0.0f);  // now outside
  station.PressKey("F2");
  station.dialog->OnControlEvent(Main(res::kMeasureButton), EventKind::kAction);
  EXPECT_EQ(station.Text(res::kPartResult), "不合格");
  EXPECT_EQ(station.controls[Main(res::kPartResult)].look, ValueLook::kOutOfLimits);
  EXPECT_EQ(station.Text(res::kPartCounts), "第 3 件　零件 3　合格 1　不合格 2　合格率 33.3%");

  station.controls.answer = false;
  station.dialog->OnControlEvent(Main(res::kResetPartsButton), EventKind::kAction);
  ASSERT_EQ(station.controls.questions.size(), 1u);
  EXPECT_EQ(station.controls.questions[0].text, "确定将零件计数和件号清零吗？");
  EXPECT_EQ(station.controls.questions[0].caption, "计数清零");
  EXPECT_EQ(station.Text(res::kPartCounts), "第 3 件　零件 3　合格 1　不合格 2　合格率 33.3%");

  station.controls.answer = true;
  station.dialog->OnControlEvent(Main(res::kResetPartsButton), EventKind::kAction);
  EXPECT_EQ(station.Text(res::kPartCounts), "零件 0　合格 0　不合格 0　合格率 -");
  EXPECT_EQ(station.Text(res::kPartResult), "");
  station.PressKey("F2");
  const std::vector<gauge::Part> parts = PartsInFolder();
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[2].number, 3u);
  EXPECT_EQ(parts[3].number, 1u);  // numbered afresh after the reset
}

TEST_F(PartStationTest, PartNumberCountsTriggerAndKeyAreKeptAcrossARestart) {
  {
    Station first(dir_, Settings());
    first.Report(Cycle(Outcome::kGood));
    first.PressKey("F2");
    first.PressKey("F2");
    first.controls[Main(res::kTriggerBox)].selection = 1;
    first.dialog->OnControlEvent(Main(res::kTriggerBox), EventKind::kSelectionChange);
  }
  // A footswitch that sends F9, set in the file.
  {
    std::ifstream in(Settings());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("key = F2");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 8, "key = F9");
    std::ofstream(Settings(), std::ios::binary | std::ios::trunc) << text;
  }
  Station second(dir_, Settings());
  EXPECT_EQ(second.controls[Main(res::kTriggerBox)].selection, 1);
  EXPECT_EQ(second.Text(res::kPartCounts), "第 2 件　零件 2　合格 2　不合格 0　合格率 100.0%");
  EXPECT_FALSE(second.controls.shortcuts.contains("F2"));
  second.Report(Cycle(Outcome::kGood));
  second.PressKey("F9");
  const std::vector<gauge::Part> parts = PartsInFolder();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2].number, 3u);
}

TEST_F(PartStationTest, APartThatCannotBeWrittenIsNotCountedAndSaysSo) {
  // A file where the record folder should be: no parts file can be made in it.
  const fs::path notAFolder = dir_ / "records";
  std::ofstream(notAFolder) << "x";
  // The day's file is there, but it is somebody's notes: a part would spoil it.
  const fs::path notes = dir_ / "notes";
  fs::create_directory(notes);
  const fs::path today = notes / gauge::PartsFileNameFor(gauge::PartTimeNow());
  std::ofstream(today, std::ios::binary) << "my own notes\r\n";
  for (const fs::path& folder : {notAFolder, notes}) {
    Station station(folder, std::nullopt);
    station.Report(Cycle(Outcome::kGood));
    station.PressKey("F2");
    ASSERT_EQ(station.controls.messages.size(), 1u);
    const std::string& text = station.controls.messages[0].text;
    EXPECT_EQ(text.rfind("无法写入零件文件 parts-", 0), 0u) << text;
    EXPECT_NE(text.find(".csv，本件未计入"), std::string::npos) << text;
    EXPECT_EQ(station.Text(res::kPartCounts), "零件 0　合格 0　不合格 0　合格率 -");
    EXPECT_EQ(station.Text(res::kPartResult), "");
  }
  std::ifstream kept(today, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "my own notes\r\n");
}

}  // namespace
}  // namespace tarvix::dialog
