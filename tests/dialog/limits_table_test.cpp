// The limits table through the events table, as the operator drives it: every cell shown from
// the limits in force, edited, refused cell by cell, applied and kept on OK, dropped on Cancel,
// and loaded from and saved to the command-line tool's limits file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "cjk_text.h"
#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "monitor/recorder.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"
#include "settings/limits_file.h"

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using testing::FakeControls;
using testing::Main;

constexpr ControlId Table(int control) {
  return {res::kLimitsTableTemplate, control};
}
constexpr ControlId Upper(int channel) {
  return Table(res::kTableUpperBase + channel);
}
constexpr ControlId Lower(int channel) {
  return Table(res::kTableLowerBase + channel);
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LimitsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tarvix::testing::MakeScratchDir("tarvix-table");
    Start();
  }
  void TearDown() override {
    dialog_.reset();
    fs::remove_all(dir_);
  }
  fs::path Settings() const { return dir_ / "tarvix.ini"; }

  // A start of the window on the test's settings file, as a restart makes it; without `kept`,
  // on none, as under --defaults.
  void Start(std::optional<LimitTable> limits = std::nullopt, bool kept = true) {
    dialog_.reset();
    controls_ = std::make_unique<FakeControls>();
    Options options;
    if (kept) options.settingsFile = Settings();
    options.limits = limits;
    dialog_ = std::make_unique<CTarvixDlg>(*controls_, options);
    dialog_->OnInitDialog();
  }
  FakeControls& C() { return *controls_; }
  std::string& Text(ControlId id) { return C()[id].text; }
  void Press(ControlId id) { EXPECT_TRUE(dialog_->OnControlEvent(id, EventKind::kAction)); }

  // Opens the table, lets `operate` work it as the operator would, and gives the table's result.
  int RunTable(const std::function<void()>& operate) {
    C().whileModal = [&](int dialog) {
      EXPECT_EQ(dialog, res::kLimitsTableTemplate);
      operate();
      return kCancelResult;  // what is left unended, the operator closes
    };
    const std::size_t before = C().modals.size();
    const std::size_t endedBefore = C().endedModals.size();
    Press(Main(res::kLimitsTableButton));
    EXPECT_EQ(C().modals.size(), before + 1);
    C().whileModal = nullptr;
    if (C().endedModals.size() == endedBefore) return kCancelResult;
    EXPECT_EQ(C().endedModals.back().first, res::kLimitsTableTemplate);
    return C().endedModals.back().second;
  }
  // The limits in force, as the recorder reads them.
  settings::LimitPair InForce(int channel) { return dialog_->State().limits.Channel(channel - 1); }
  void SetMainLimits(int channel, const char* upper, const char* lower) {
    Text(Main(res::kChannelEdit)) = std::to_string(channel);
    dialog_->OnSwitchDisplay();
    Text(Main(res::kUpperLimitEdit)) = upper;
    Text(Main(res::kLowerLimitEdit)) = lower;
    dialog_->OnSetLimits();
  }

  fs::path dir_;
  std::unique_ptr<FakeControls> controls_;
  std::unique_ptr<CTarvixDlg> dialog_;
};

TEST_F(LimitsTableTest, CellsShowTheLimitsInForceAndOkAppliesAndKeepsEveryEdit) {
  SetMainLimits(7, "1.25", "-0.5");
  SetMainLimits(2, "0.0005", "-0.0005");  // finer than the main boxes' three decimals
  const int result = RunTable([&] {
    EXPECT_EQ(Text(Upper(7)), "1.25");
    EXPECT_EQ(Text(Lower(7)), "-0.5");
    EXPECT_EQ(Text(Upper(2)), "0.0005");
    EXPECT_EQ(Text(Upper(1)), "0");
    EXPECT_EQ(Text(Lower(60)), "0");
    Text(Upper(1)) = "0.05";
    Text(Lower(1)) = "-0.05";
    Text(Upper(7)) = "0";  // both 0: no limits any more
    Text(Lower(7)) = "0";
    Text(Upper(60)) = " +5e2 ";  // the file's number forms, blanks around
    Text(Lower(60)) = "-500";
    Press(Table(res::kOkCommand));
  });
  EXPECT_EQ(result, kOkResult);
  EXPECT_TRUE(C().messages.empty());
  EXPECT_EQ(InForce(1), (settings::LimitPair{0.05f, -0.05f}));
  EXPECT_EQ(InForce(2), (settings::LimitPair{0.0005f, -0.0005f}));  // untouched: exactly kept
  EXPECT_EQ(InForce(7), (settings::LimitPair{}));
  EXPECT_EQ(InForce(60), (settings::LimitPair{500.0f, -500.0f}));
  // The main window's limit boxes follow the selected channel, channel 2, not rounded to their
  // three decimals.
  EXPECT_EQ(Text(Main(res::kUpperLimitEdit)), "0.0005");
  EXPECT_EQ(Text(Main(res::kLowerLimitEdit)), "-0.0005");

  Start();
  EXPECT_EQ(InForce(1), (settings::LimitPair{0.05f, -0.05f}));
  EXPECT_EQ(InForce(7), (settings::LimitPair{}));
  EXPECT_EQ(InForce(60), (settings::LimitPair{500.0f, -500.0f}));
}

struct BadCell {
  const char* name;
  int channel;
  const char* upper;
  const char* lower;
  const char* message;
};

class BadCellTest : public LimitsTableTest, public ::testing::WithParamInterface<BadCell> {};

// A bad cell anywhere: named, the table stays open, and nothing at all is applied or kept, not
// even the good edits of other channels.
TEST_P(BadCellTest, IsNamedAndNothingIsApplied) {
  const BadCell& bad = GetParam();
  SetMainLimits(3, "2", "1");
  const std::string keptBefore = FileText(Settings());
  const int result = RunTable([&] {
    Text(Upper(1)) = "0.5";
    Text(Lower(1)) = "-0.5";
    Text(Upper(bad.channel)) = bad.upper;
    Text(Lower(bad.channel)) = bad.lower;
    Press(Table(res::kOkCommand));
  });
  EXPECT_EQ(result, kCancelResult);  // not ended by OK: the operator can mend the cell
  ASSERT_EQ(C().messages.size(), 1u);
  EXPECT_EQ(C().messages[0].text, bad.message);
  EXPECT_EQ(InForce(1), (settings::LimitPair{}));
  EXPECT_EQ(InForce(3), (settings::LimitPair{2.0f, 1.0f}));
  EXPECT_EQ(FileText(Settings()), keptBefore);
}

INSTANTIATE_TEST_SUITE_P(
    LimitsTable, BadCellTest,
    ::testing::Values(
        BadCell{"not_a_number", 3, "abc", "0", "通道 3 的上限需要是 -500 到 500 之间的数"},
        BadCell{"trailing_text", 12, "1.5mm", "0", "通道 12 的上限需要是 -500 到 500 之间的数"},
        BadCell{"empty", 20, "1", "", "通道 20 的下限需要是 -500 到 500 之间的数"},
        BadCell{"above_range", 21, "500.001", "0", "通道 21 的上限需要是 -500 到 500 之间的数"},
        BadCell{"below_range", 40, "0", "-501", "通道 40 的下限需要是 -500 到 500 之间的数"},
        BadCell{"not_finite", 41, "inf", "nan", "通道 41 的上限需要是 -500 到 500 之间的数"},
        BadCell{"upper_below_lower", 60, "-1", "1", "通道 60：上限不能小于下限"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LimitsTableTest, CancelChangesNothing) {
  SetMainLimits(5, "3", "-3");
  const std::string keptBefore = FileText(Settings());
  const int result = RunTable([&] {
    Text(Upper(5)) = "9";
    Text(Upper(6)) = "1";
  });
  EXPECT_EQ(result, kCancelResult);
  EXPECT_EQ(InForce(5), (settings::LimitPair{3.0f, -3.0f}));
  EXPECT_EQ(InForce(6), (settings::LimitPair{}));
  EXPECT_EQ(FileText(Settings()), keptBefore);
  RunTable([&] { EXPECT_EQ(Text(Upper(5)), "3"); });  // the cells start afresh
}

// A file the command-line tool reads fills every cell (a channel it does not name has no
// limits), and only OK applies it; a bad one is named by its line and leaves every cell.
TEST_F(LimitsTableTest, LoadFillsTheCellsFromALimitsFile) {
  SetMainLimits(9, "4", "3");
  const fs::path good = dir_ / "good.csv";
  std::ofstream(good, std::ios::binary)
      << "\xEF\xBB\xBF# station 3\r\n1,+0.25,-0.25\r\n\r\n  30 , 5e-1 , -1e-50 # fine\r\n";
  const fs::path bad = dir_ / "bad.csv";
  std::ofstream(bad, std::ios::binary) << "1,1,0\n2,1,0\n3,600,0\n";
  const int result = RunTable([&] {
    C().chosenFile = bad.string();
    Press(Table(res::kTableLoadButton));
    ASSERT_EQ(C().messages.size(), 1u);
    EXPECT_EQ(C().messages[0].text, "上下限文件有误，未载入：\n" + bad.string() +
                                        " 第 3 行：上下限需要是 -500 到 500 之间的数");
    EXPECT_EQ(Text(Upper(1)), "0");
    EXPECT_EQ(Text(Upper(9)), "4");

    C().chosenFile.reset();  // the file dialog cancelled
    Press(Table(res::kTableLoadButton));
    EXPECT_EQ(Text(Upper(9)), "4");

    C().chosenFile = good.string();
    Press(Table(res::kTableLoadButton));
    EXPECT_EQ(C().messages.size(), 1u);
    EXPECT_EQ(Text(Upper(1)), "0.25");
    EXPECT_EQ(Text(Lower(30)), "-0");
    EXPECT_EQ(Text(Upper(9)), "0");
    EXPECT_EQ(InForce(9), (settings::LimitPair{4.0f, 3.0f}));  // not before OK
    Press(Table(res::kOkCommand));
  });
  EXPECT_EQ(result, kOkResult);
  ASSERT_FALSE(C().fileChoices.empty());
  EXPECT_EQ(C().fileChoices[0].choice, DialogControls::FileChoice::kOpen);
  EXPECT_EQ(C().fileChoices[0].extension, "csv");
  EXPECT_EQ(InForce(1), (settings::LimitPair{0.25f, -0.25f}));
  EXPECT_EQ(InForce(30), (settings::LimitPair{0.5f, 0.0f}));
  EXPECT_EQ(InForce(9), (settings::LimitPair{}));
}

// A refused line is named in the window's language, whatever the reader's own words.
TEST_F(LimitsTableTest, ARefusedLineIsNamedInTheWindowsLanguage) {
  struct Case {
    const char* text;
    const char* chinese;
    const char* english;
  };
  const Case cases[] = {
      {"1,1,0\n2;1;0\n", " 第 2 行：应为“通道,上限,下限”",
       ", line 2: expected channel,upper,lower"},
      {"61,1,0\n", " 第 1 行：通道需要是 1 到 60", ", line 1: the channel must be 1 to 60"},
      {"# head\n1,0,05,-0,05\n", " 第 2 行：应为“通道,上限,下限”",
       ", line 2: expected channel,upper,lower"},
      {"1,abc,0\n", " 第 1 行：上下限需要是 -500 到 500 之间的数",
       ", line 1: limits must be numbers from -500 to 500"},
      {"1,0.1,0.2\n", " 第 1 行：上限不能小于下限",
       ", line 1: the upper limit is below the lower one"},
      {"4,1,0\n\n4,2,0\n", " 第 3 行：通道 4 重复（已在第 1 行）",
       ", line 3: channel 4 is named again (first on line 1)"},
  };
  const fs::path file = dir_ / "bad.csv";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(file, std::ios::binary) << c.text;
    for (const auto language : {settings::Language::kChinese, settings::Language::kEnglish}) {
      const tarvix::testing::LanguageScope scope(language);
      const bool chinese = language == settings::Language::kChinese;
      C().messages.clear();
      RunTable([&] {
        C().chosenFile = file.string();
        Press(Table(res::kTableLoadButton));
      });
      ASSERT_EQ(C().messages.size(), 1u);
      EXPECT_EQ(C().messages[0].text, std::string(chinese ? "上下限文件有误，未载入：\n"
                                                          : "The limits file was not loaded:\n") +
                                          file.string() + (chinese ? c.chinese : c.english));
    }
  }
}

// What the table saves, the limits file's reader gives back float for float, every channel
// named; a bad cell saves nothing and asks for no file.
TEST_F(LimitsTableTest, SaveWritesTheCellsAsALimitsFile) {
  const fs::path file = dir_ / "saved" / "limits.csv";
  RunTable([&] {
    Text(Upper(1)) = "0.1";
    Text(Lower(1)) = "-0.1";
    Text(Upper(44)) = "12.3456789";
    Text(Lower(44)) = "12.3456";
    C().chosenFile = file.string();
    Text(Upper(2)) = "x";
    Press(Table(res::kTableSaveButton));
    EXPECT_TRUE(C().fileChoices.empty());
    EXPECT_FALSE(fs::exists(file));
    Text(Upper(2)) = "0";
    Press(Table(res::kTableSaveButton));
  });
  ASSERT_EQ(C().fileChoices.size(), 1u);
  EXPECT_EQ(C().fileChoices[0].choice, DialogControls::FileChoice::kSave);
  const settings::LimitsParse back = settings::ReadLimitsFile(file);
  ASSERT_EQ(back.error, "");
  ASSERT_EQ(back.limits.size(), static_cast<std::size_t>(kChannelCount));
  EXPECT_EQ(back.limits[0], (settings::ChannelLimits{1, 0.1f, -0.1f}));
  EXPECT_EQ(back.limits[43], (settings::ChannelLimits{44, 12.3456789f, 12.3456f}));
  EXPECT_EQ(back.limits[59], (settings::ChannelLimits{60, 0.0f, 0.0f}));
  EXPECT_EQ(InForce(1), (settings::LimitPair{}));  // saving applies nothing
}

// Each channel's latest live reading beside its verdict under the limits in force: nothing for
// a channel without limits or without a live reading, and nothing once the polls fail.
TEST_F(LimitsTableTest, ReadingsAndVerdictsOfTheLatestPoll) {
  SetMainLimits(1, "1", "0");    // reads 0.125: ok
  SetMainLimits(2, "0.1", "0");  // reads 0.25: ng
  SetMainLimits(58, "9", "8");   // not carried by a reply of 56 channels
  PollCycle cycle;
  cycle.readings.outcome = Outcome::kGood;
  cycle.readings.channels = 56;
  for (int c = 1; c <= kChannelCount; ++c) {
    cycle.readings.values[static_cast<std::size_t>(c - 1)] = static_cast<float>(c) / 8.0f;
  }
  cycle.shown = true;
  dialog_->CycleCompleted(cycle);
  C().RunPosted();
  const auto reading = [&](int c) { return Text(Table(res::kTableReadingBase + c)); };
  const auto verdict = [&](int c) { return Text(Table(res::kTableVerdictBase + c)); };
  RunTable([&] {
    EXPECT_EQ(reading(1), "0.125000");
    EXPECT_EQ(verdict(1), "ok");
    EXPECT_EQ(reading(2), "0.250000");
    EXPECT_EQ(verdict(2), "ng");
    EXPECT_EQ(reading(3), "0.375000");
    EXPECT_EQ(verdict(3), "");
    EXPECT_EQ(reading(58), "");
    EXPECT_EQ(verdict(58), "");
    // A poll that fails while the table is open: no live reading any more.
    PollCycle silent;
    silent.readings.outcome = Outcome::kTimeout;
    dialog_->CycleCompleted(silent);
    C().RunPosted();
    EXPECT_EQ(reading(1), "");
    EXPECT_EQ(verdict(2), "");
  });
}

// --limits FILE: the window starts with the file's limits, in place of the kept ones, and keeps
// them.
TEST_F(LimitsTableTest, StartLimitsReplaceTheKeptOnesAndAreKept) {
  SetMainLimits(4, "7", "6");
  const fs::path file = dir_ / "start.csv";
  std::ofstream(file, std::ios::binary) << "10,0.5,-0.5\n";
  const LimitTableRead start = ReadLimitTable(file);
  ASSERT_EQ(start.error, "");
  Start(start.limits);
  EXPECT_EQ(InForce(10), (settings::LimitPair{0.5f, -0.5f}));
  EXPECT_EQ(InForce(4), (settings::LimitPair{}));
  EXPECT_EQ(Text(Main(res::kUpperLimitEdit)), "0.000");  // channel 4 stays selected
  Start();
  EXPECT_EQ(InForce(10), (settings::LimitPair{0.5f, -0.5f}));
  {
    // --defaults: nothing to keep them in, and the window starts as ever.
    FakeControls controls;
    Options options;
    options.limits = start.limits;
    CTarvixDlg window(controls, options);
    window.OnInitDialog();
    EXPECT_EQ(window.State().limits.Channel(9).upper, 0.5f);
    EXPECT_EQ(controls[Main(res::kStatusLine)].text, "未连接");
  }

  std::ofstream(file, std::ios::binary) << "10,0.5,-0.5\n10,1,0\n";
  const LimitTableRead twice = ReadLimitTable(file);
  EXPECT_FALSE(twice.limits);
  EXPECT_NE(twice.error.find("line 2"), std::string::npos) << twice.error;
}

// How the operator changes limits while a record runs: the whole table by its OK, or the selected
// channel's pair by "设置上下限".
enum class LimitsChange { kTable, kPair };

class LimitsLandWholeTest : public LimitsTableTest,
                            public ::testing::WithParamInterface<LimitsChange> {
 protected:
  // Every channel reads 1.0. The table's two sets: all within (2, 0), all above (0.5, 0). The
  // pair's two, on channel 1: below (2, 1.5), above (0.5, -1); its halves mixed, (2, -1), would
  // take the reading as within.
  void Apply(bool second) {
    if (GetParam() == LimitsChange::kPair) {
      SetMainLimits(1, second ? "0.5" : "2", second ? "-1" : "1.5");
      return;
    }
    RunTable([&] {
      for (int channel = 1; channel <= kChannelCount; ++channel) {
        Text(Upper(channel)) = second ? "0.5" : "2";
        Text(Lower(channel)) = "0";
      }
      Press(Table(res::kOkCommand));
    });
  }
  // Whether a row's verdicts, channel by channel, come from one set whole.
  bool Whole(const std::vector<std::string>& verdicts) const {
    if (GetParam() == LimitsChange::kPair) return verdicts[0] == "ng";
    return std::all_of(verdicts.begin(), verdicts.end(),
                       [&](const std::string& v) { return v == verdicts[0]; });
  }
};

// The record thread writes a row every millisecond while the limits change back and forth; each
// row judges by the limits before a change or after it, never by a mixture of both.
TEST_P(LimitsLandWholeTest, EveryRecordedRowJudgesByOneChange) {
  constexpr int kChanges = 200;
  constexpr std::uintmax_t kRows = 1000;
  // The longest row: "2026/12/25 23:59:59", a value and a verdict a channel, CR LF.
  constexpr std::uintmax_t kRowBytes = 19 + kChannelCount * 12 + 2;
  Start(std::nullopt, false);  // no settings file to write: changes come as fast as they can
  MonitorState& state = dialog_->State();
  for (auto& value : state.values) value.store(1.0f);
  ASSERT_TRUE(state.PublishPoll(state.ReadingsEpoch(), {Outcome::kGood, kChannelCount}));
  Apply(false);
  state.SetRecordInterval(1);
  const fs::path rows = dir_ / "rows.csv";
  const RecordToggle started = StartRecordingTo(state, rows.string());
  ASSERT_TRUE(started.recording) << started.error;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int changes = 0;
  while (changes < kChanges || fs::file_size(rows) < kRows * kRowBytes) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << changes << " changes";
    Apply(++changes % 2 == 1);
  }
  EXPECT_FALSE(ToggleRecording(state).recording);
  EXPECT_TRUE(C().messages.empty());

  std::ifstream in(rows, std::ios::binary);
  std::string line;
  std::size_t read = 0;
  std::set<std::string> seen;  // the verdicts of channel 1
  while (std::getline(in, line)) {
    std::istringstream fields(line.substr(0, line.find('\r')));
    std::string field;
    std::getline(fields, field, ',');  // the time
    std::vector<std::string> verdicts;
    while (std::getline(fields, field, ',') && std::getline(fields, field, ',')) {
      verdicts.push_back(field);
    }
    ASSERT_EQ(verdicts.size(), std::size_t{kChannelCount}) << line;
    ASSERT_TRUE(Whole(verdicts)) << "row " << read + 1 << ": " << line;
    seen.insert(verdicts[0]);
    ++read;
  }
  EXPECT_GE(read, kRows);
  // The rows straddle the changes: both of the table's sets were recorded.
  if (GetParam() == LimitsChange::kTable) {
    EXPECT_EQ(seen.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(LimitsTable, LimitsLandWholeTest,
                         ::testing::Values(LimitsChange::kTable, LimitsChange::kPair),
                         [](const auto& info) {
                           return info.param == LimitsChange::kTable ? "Table" : "Pair";
                         });

}  // namespace
}  // namespace tarvix::dialog
