// The SPC dialog's logic over parts files written here: what it shows for a channel and a
// subgroup size, the notes on the figures, the charts it hands over, the CSV it saves and the
// parts files it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/spc_dialog.h"
#include "dialog/tarvix_dlg.h"
#include "fake_controls.h"
#include "gauge/parts_file.h"
#include "monitor/text_format.h"
#include "record_folder_settings.h"
#include "res/resource_ids.h"
#include "scratch_dir.h"

namespace tarvix::dialog {
namespace {

namespace fs = std::filesystem;
using testing::FakeControls;

constexpr ControlId Spc(int control) {
  return {res::kSpcTemplate, control};
}

// Channel 1 of the hand-worked example of the figures' own tests (n = 5: means 3 3 4 2, ranges
// 4 5 4 2; X-double-bar 3, R-bar 3.75); channel 2 the same 10 higher. Limits of channel 1: 9 and
// -1; channel 2 has none.
const std::vector<double> kExample{1, 3, 2, 4, 5, 2, 2, 4, 6, 1, 5, 3, 4, 2, 6, 3, 1, 2, 2, 2};

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text, char end = '\n') {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, end);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A parts file: channel 1 reads `values[i]`, channel 2 10 more; `missing` parts lack channel 1.
void WriteParts(const fs::path& path, const std::vector<double>& values,
                const std::vector<std::size_t>& missing = {}) {
  std::string text = gauge::PartsHeader() + "\r\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    gauge::Part part;
    part.number = i + 1;
    part.time = "2026-12-25T09:30:00.250+08:00";
    part.ok = true;
    if (std::find(missing.begin(), missing.end(), i) == missing.end()) {
      part.channels[0].value = static_cast<float>(values[i]);
    }
    part.channels[1].value = static_cast<float>(values[i] + 10);
    text += gauge::FormatPartRow(part);
  }
  std::ofstream(path, std::ios::binary) << text;
}

class SpcDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tarvix::testing::MakeScratchDir("tarvix-spc");
    std::string error;
    const Options options = tarvix::testing::RecordingInto(dir_, dir_ / "tarvix.ini", &error);
    ASSERT_EQ(error, "");
    dialog_ = std::make_unique<CTarvixDlg>(controls_, options);
    dialog_->OnInitDialog();
    dialog_->State().limits.SetChannel(0, {9.0f, -1.0f});
  }
  void TearDown() override {
    dialog_.reset();
    fs::remove_all(dir_);
  }

  fs::path DayFile() const { return dir_ / gauge::PartsFileNameFor(gauge::PartTimeNow()); }

  // Opens the dialog with "SPC..." and runs `inside` while it is up.
  void OpenSpc(const std::function<void()>& inside = {}) {
    controls_.whileModal = [inside](int) {
      if (inside) inside();
      return kCancelResult;
    };
    EXPECT_TRUE(dialog_->OnControlEvent({res::kMainTemplate, res::kSpcButton}, EventKind::kAction));
    ASSERT_EQ(controls_.modals.back(), res::kSpcTemplate);
  }
  void Choose(int box, int index) {
    controls_.SetSelection(Spc(box), index);
    EXPECT_TRUE(dialog_->OnControlEvent(Spc(box), EventKind::kSelectionChange));
  }
  void Press(int button) { EXPECT_TRUE(dialog_->OnControlEvent(Spc(button), EventKind::kAction)); }

  std::vector<std::string> Values() { return Lines(controls_[Spc(res::kSpcFigureValues)].text); }
  std::string Notes() { return controls_[Spc(res::kSpcNotes)].text; }
  const ControlChart& Chart(int id) { return controls_.controlCharts.at({res::kSpcTemplate, id}); }

  fs::path dir_;
  FakeControls controls_;
  std::unique_ptr<CTarvixDlg> dialog_;
};

// The shown figures in their order: parts, subgroups, X-double-bar, R-bar, the four control
// limits, sigma within, s, Cp, Cpk, Pp, Ppk.
TEST_F(SpcDialogTest, TheDaysFileShowsTheFiguresOfTheSelectedChannel) {
  WriteParts(DayFile(), kExample);
  OpenSpc();
  EXPECT_EQ(controls_[Spc(res::kSpcFileName)].text, DayFile().string());
  EXPECT_EQ(controls_[Spc(res::kSpcChannelBox)].entries.size(), 60u);
  EXPECT_EQ(controls_[Spc(res::kSpcChannelBox)].selection, 0);
  EXPECT_EQ(controls_[Spc(res::kSpcSubgroupBox)].text, "5");
  EXPECT_EQ(Lines(controls_[Spc(res::kSpcFigureNames)].text).size(), 14u);
  const double sigma = 3.75 / 2.326, s = std::sqrt(48.0 / 19.0);
  const std::vector<std::string> want{
      "20",
      "4",
      "3.000000",
      "3.750000",
      "5.163750",
      "0.836250",
      "7.927500",
      "0.000000",
      FormatFixed6(sigma),
      FormatFixed6(s),
      FormatFixed6(10 / (6 * sigma)),
      FormatFixed6(4 / (3 * sigma)),
      FormatFixed6(10 / (6 * s)),
      FormatFixed6(4 / (3 * s)),
  };
  EXPECT_EQ(Values(), want);
  EXPECT_NE(Notes().find("只有 4 个子组（少于 25 个）：数值为初步结果"), std::string::npos)
      << Notes();
  EXPECT_EQ(Notes().find("未设上下限"), std::string::npos);
  EXPECT_TRUE(controls_[Spc(res::kSpcSaveButton)].enabled);
}

// Each choice recomputes from the same parts: the channel's own values and limits, and the
// subgroups of the size chosen (the parts after the last whole subgroup left out).
TEST_F(SpcDialogTest, AChoiceOfChannelOrSubgroupSizeRecomputes) {
  struct Case {
    int channel, n;
    std::string subgroups, xbarbar, cp;
    bool noLimitsNote;
  };
  const Case cases[] = {
      {1, 4, "5", "3.000000", FormatFixed6(10 / (6 * (16.0 / 5) / 2.059)), false},
      {2, 5, "4", "13.000000", "-", true},
      {1, 10, "2", "3.000000", FormatFixed6(10 / (6 * 5.0 / 3.078)), false},
      {1, 2, "10", "3.000000", FormatFixed6(10 / (6 * (22.0 / 10) / 1.128)), false},
  };
  WriteParts(DayFile(), kExample);
  OpenSpc([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE("channel " + std::to_string(c.channel) + ", n " + std::to_string(c.n));
      Choose(res::kSpcChannelBox, c.channel - 1);
      Choose(res::kSpcSubgroupBox, c.n - 2);
      const auto values = Values();
      ASSERT_EQ(values.size(), 14u);
      EXPECT_EQ(values[1], c.subgroups);
      EXPECT_EQ(values[2], c.xbarbar);
      EXPECT_EQ(values[10], c.cp);
      const bool noLimits = Notes().find("通道 2 未设上下限：没有能力指数") != std::string::npos;
      EXPECT_EQ(noLimits, c.noLimitsNote) << Notes();
      if (c.noLimitsNote) {
        for (std::size_t i = 10; i < 14; ++i) EXPECT_EQ(values[i], "-");
      }
    }
  });
}

// The charts: one point per subgroup, the centre line and the limits at the figures, the scales
// holding all of them; a mean beyond its limits is marked and counted in the notes.
TEST_F(SpcDialogTest, TheChartsCarryTheSubgroupsAndMarkThoseBeyondTheLimits) {
  // n = 2: the sixth mean, 8, lies above UCL x = 4.7533 (the figures' own worked example).
  WriteParts(DayFile(), {2, 3, 3, 2, 3, 2, 2, 3, 3, 3, 8, 8, 7});
  OpenSpc([&] { Choose(res::kSpcSubgroupBox, 0); });
  const ControlChart& mean = Chart(res::kSpcMeanChart);
  ASSERT_EQ(mean.points.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(mean.points[i].x, static_cast<double>(i + 1));
  EXPECT_DOUBLE_EQ(mean.points[5].y, 8.0);
  EXPECT_EQ(mean.marked, std::vector<std::size_t>{5});
  ASSERT_EQ(mean.lines.size(), 3u);
  EXPECT_NEAR(mean.lines[0].y, 3.5 + 1.880 * 2 / 3, 1e-9);
  EXPECT_NEAR(mean.lines[1].y, 3.5, 1e-9);
  EXPECT_NEAR(mean.lines[2].y, 3.5 - 1.880 * 2 / 3, 1e-9);
  EXPECT_TRUE(mean.lines[0].dashed && !mean.lines[1].dashed && mean.lines[2].dashed);
  const ControlChart& range = Chart(res::kSpcRangeChart);
  EXPECT_EQ(range.points.size(), 6u);
  EXPECT_TRUE(range.marked.empty());
  EXPECT_NEAR(range.lines[0].y, 2.178, 1e-9);
  for (const ControlChart* chart : {&mean, &range}) {
    EXPECT_LT(chart->xMin, 1.0);
    EXPECT_GT(chart->xMax, 6.0);
    EXPECT_GT(chart->xTick, 0.0);
    for (const TrendPoint& p : chart->points) EXPECT_TRUE(p.y >= chart->yMin && p.y < chart->yMax);
    for (const ChartLine& l : chart->lines) EXPECT_TRUE(l.y >= chart->yMin && l.y <= chart->yMax);
    EXPECT_GE((chart->yMax - chart->yMin) / chart->yTick, 3.0);
    EXPECT_LE((chart->yMax - chart->yMin) / chart->yTick, 15.0);
  }
  EXPECT_GT(mean.points[0].y, mean.yMin);
  // No range lies below 0, and nor does the range chart's scale.
  EXPECT_EQ(range.yMin, 0.0);
  EXPECT_NE(Notes().find("超出控制限：X̄ 图 1 点，R 图 0 点"), std::string::npos) << Notes();
}

// A probe that reads the same on every part: no index, and charts that still have a scale
// with their collapsed lines on it.
TEST_F(SpcDialogTest, AConstantChannelHasChartsAndNoIndices) {
  WriteParts(DayFile(), std::vector<double>(30, 4.25));
  OpenSpc();
  const auto values = Values();
  EXPECT_EQ(values[2], "4.250000");
  EXPECT_EQ(values[3], "0.000000");
  for (std::size_t i = 10; i < 14; ++i) EXPECT_EQ(values[i], "-") << i;
  for (const int id : {res::kSpcMeanChart, res::kSpcRangeChart}) {
    const ControlChart& chart = Chart(id);
    EXPECT_EQ(chart.points.size(), 6u);
    EXPECT_TRUE(chart.marked.empty());
    EXPECT_LT(chart.yMin, chart.yMax);
    for (const ChartLine& l : chart.lines) EXPECT_TRUE(l.y >= chart.yMin && l.y < chart.yMax);
  }
}

// Readings about 12 mm and the window's limits 12.005 and 11.996, whose floats lie a few tenths
// of a micron off the decimals: the figures are those of the decimals, the same as the
// command-line tool's (worked out by hand in its test), to the last digit shown.
TEST_F(SpcDialogTest, TheFiguresAreThoseOfTheDecimalsInTheFile) {
  WriteParts(DayFile(), {12.003, 11.998, 12.001, 12.000, 11.999, 12.004});
  dialog_->State().limits.SetChannel(0, {12.005f, 11.996f});
  OpenSpc([&] { Choose(res::kSpcSubgroupBox, 0); });
  const std::vector<std::string> want{"6",         "3",        "12.000833", "0.003667", "12.007727",
                                      "11.993940", "0.011979", "0.000000",  "0.003251", "0.002317",
                                      "0.461455",  "0.427273", "0.647499",  "0.599536"};
  EXPECT_EQ(Values(), want);
}

// How many parts there are decides which notes stand: none for a settled run, the warning
// below 25 subgroups, no figures at all below one.
TEST_F(SpcDialogTest, TheNotesFollowTheNumberOfSubgroups) {
  struct Case {
    std::size_t parts;
    bool preliminary, noneNote, figures;
  };
  for (const Case c :
       {Case{125, false, false, true}, Case{124, true, false, true}, Case{4, false, true, false}}) {
    SCOPED_TRACE(std::to_string(c.parts) + " parts");
    std::vector<double> values;
    for (std::size_t i = 0; i < c.parts; ++i) values.push_back(kExample[i % kExample.size()]);
    WriteParts(DayFile(), values);
    OpenSpc();
    EXPECT_EQ(Notes().find("数值为初步结果") != std::string::npos, c.preliminary) << Notes();
    EXPECT_EQ(Notes().find("零件不足一个子组（n = 5）：没有数值") != std::string::npos, c.noneNote)
        << Notes();
    EXPECT_EQ(Values()[2] != "-", c.figures);
    EXPECT_EQ(Chart(res::kSpcMeanChart).points.empty(), !c.figures);
    EXPECT_EQ(controls_[Spc(res::kSpcSaveButton)].enabled, c.figures);
  }
}

TEST_F(SpcDialogTest, PartsWithoutTheChannelAreLeftOutAndCounted) {
  std::vector<double> values = kExample;
  values.insert(values.begin() + 3, 99.0);
  values.insert(values.begin() + 8, 99.0);
  WriteParts(DayFile(), values, {3, 8});
  OpenSpc();
  EXPECT_EQ(Values()[0], "20");
  EXPECT_EQ(Values()[2], "3.000000");
  EXPECT_NE(Notes().find("2 个零件没有通道 1 的读数，未计入"), std::string::npos) << Notes();
}

// The CSV holds the figures by the command-line tool's names and the subgroups, and reads
// back as the dialog showed them; a file that cannot be made is named in a message.
TEST_F(SpcDialogTest, TheFiguresAndSubgroupsAreSavedAsCsv) {
  WriteParts(DayFile(), kExample);
  const fs::path out = dir_ / "figures.csv";
  std::vector<std::string> shown;
  OpenSpc([&] {
    controls_.chosenFile = out.string();
    Press(res::kSpcSaveButton);
    shown = Values();
  });
  ASSERT_EQ(controls_.fileChoices.size(), 1u);
  EXPECT_EQ(controls_.fileChoices[0].choice, DialogControls::FileChoice::kSave);
  EXPECT_EQ(controls_.fileChoices[0].extension, "csv");
  EXPECT_EQ(fs::path(controls_.fileChoices[0].suggested).parent_path(), dir_);
  const std::vector<std::string> lines = Lines(FileText(out));
  const char* names[] = {"parts", "subgroups",    "xbarbar", "rbar", "ucl_x", "lcl_x", "ucl_r",
                         "lcl_r", "sigma_within", "s",       "cp",   "cpk",   "pp",    "ppk"};
  ASSERT_EQ(lines.size(), 2u + 14u + 1u + 1u + 4u);
  EXPECT_EQ(lines[0], "channel,1");
  EXPECT_EQ(lines[1], "subgroup_size,5");
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(lines[2 + i], std::string(names[i]) + "," + shown[i]);
  }
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17], "subgroup,mean,range");
  EXPECT_EQ(lines[18], "1,3.000000,4.000000");
  EXPECT_EQ(lines[21], "4,2.000000,2.000000");
  EXPECT_TRUE(controls_.messages.empty());

  OpenSpc([&] {
    controls_.chosenFile = (DayFile() / "figures.csv").string();  // in a file, not a folder
    Press(res::kSpcSaveButton);
  });
  ASSERT_EQ(controls_.messages.size(), 1u);
  EXPECT_TRUE(controls_.messages[0].text.starts_with("无法保存 CSV："))
      << controls_.messages[0].text;
}

// A file that is missing or no parts file is named, and leaves no figures; opening a good one
// then shows its figures.
TEST_F(SpcDialogTest, APartsFileThatCannotBeUsedIsNamed) {
  const fs::path notParts = dir_ / "record.csv";
  std::ofstream(notParts, std::ios::binary) << "time,ch1\r\n09:00,1.0\r\n";
  const fs::path good = dir_ / "other.csv";
  WriteParts(good, kExample);
  OpenSpc([&] {
    EXPECT_NE(Notes().find("找不到零件文件：" + DayFile().string()), std::string::npos) << Notes();
    EXPECT_EQ(Values()[2], "-");
    EXPECT_FALSE(controls_[Spc(res::kSpcSaveButton)].enabled);

    controls_.chosenFile = notParts.string();
    Press(res::kSpcOpenButton);
    EXPECT_EQ(controls_.fileChoices.back().choice, DialogControls::FileChoice::kOpen);
    EXPECT_NE(Notes().find("不是零件文件：" + notParts.string()), std::string::npos) << Notes();
    EXPECT_EQ(Notes().find("零件不足一个子组"), std::string::npos) << Notes();
    EXPECT_EQ(controls_[Spc(res::kSpcFileName)].text, notParts.string());

    // Larger than any day of parts (a record file of a long run, say): not read at all.
    const fs::path huge = dir_ / "huge.csv";
    WriteParts(huge, kExample);
    fs::resize_file(huge, std::uintmax_t{300} << 20);
    controls_.chosenFile = huge.string();
    Press(res::kSpcOpenButton);
    EXPECT_NE(Notes().find("不是零件文件：" + huge.string() + "（larger than 256 MiB）"),
              std::string::npos)
        << Notes();
    EXPECT_EQ(Values()[0], "0");
    controls_.chosenFile = notParts.string();
    Press(res::kSpcOpenButton);

    controls_.chosenFile.reset();  // cancelled: the file stays
    Press(res::kSpcOpenButton);
    EXPECT_EQ(controls_[Spc(res::kSpcFileName)].text, notParts.string());

    controls_.chosenFile = good.string();
    Press(res::kSpcOpenButton);
    EXPECT_EQ(Values()[2], "3.000000");
    EXPECT_EQ(Notes().find("零件文件"), std::string::npos) << Notes();
  });
}

}  // namespace
}  // namespace tarvix::dialog
