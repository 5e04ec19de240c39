/*
 * Reads a parts file and shows one channel's control charts and capability figures for a chosen
 * subgroup size. Run sets the starting choices, then fills the boxes and loads a file inside the
 * modal dialog. Load and OnChoiceChange both end in Refresh, which recomputes figures_ from parts_
 * and redraws the figures, notes and charts. OnSave writes the same figures_, so the CSV matches
 * what is on the screen.
 */
#include "dialog/spc_dialog.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "gauge/parts_file.h"
#include "monitor/text_format.h"
#include "res/resource_ids.h"
#include "res/texts.h"
#include "settings/settings_file.h"

namespace tarvix::dialog {
namespace {

// The dialog's texts, together with the figures' names below, for the catalogue to take.
using res::TextId;

constexpr std::string_view kNoValue = "-";

constexpr unsigned kPointColour = 0x0000A0;
constexpr unsigned kLimitColour = 0xB00000;
constexpr unsigned kCentreColour = 0x007000;

constexpr ControlId Spc(int control) {
  return {res::kSpcTemplate, control};
}

// A figure as the dialog shows it and as the CSV names it.
struct Figure {
  std::string_view csvName;
  res::TemplateText shownName;  // Cp and the like read the same in every language
  // A pointer to member, so that one table can drive the names, the shown values and the CSV rows.
  std::optional<double> gauge::SpcFigures::*value;
};
// Fill writes the names and Refresh the values into two separate controls, one figure a line. The
// rows match only because both walk this table in order, after the same two leading lines for
// parts and subgroups.
constexpr Figure kFigures[] = {
    {"xbarbar", TextId::kSpcGrandMean, &gauge::SpcFigures::xbarbar},
    {"rbar", TextId::kSpcMeanRange, &gauge::SpcFigures::rbar},
    {"ucl_x", TextId::kSpcUclX, &gauge::SpcFigures::uclX},
    {"lcl_x", TextId::kSpcLclX, &gauge::SpcFigures::lclX},
    {"ucl_r", TextId::kSpcUclR, &gauge::SpcFigures::uclR},
    {"lcl_r", TextId::kSpcLclR, &gauge::SpcFigures::lclR},
    {"sigma_within", TextId::kSpcSigmaWithin, &gauge::SpcFigures::sigmaWithin},
    {"s", TextId::kSpcSOverall, &gauge::SpcFigures::s},
    {"cp", "Cp", &gauge::SpcFigures::cp},
    {"cpk", "Cpk", &gauge::SpcFigures::cpk},
    {"pp", "Pp", &gauge::SpcFigures::pp},
    {"ppk", "Ppk", &gauge::SpcFigures::ppk},
};

std::string ValueText(const std::optional<double>& value) {
  return value ? FormatFixed6(*value) : std::string(kNoValue);
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// 1, 2 or 5 times a power of ten, the first not below `rough`.
double NiceStep(double rough) {
  // Written as a negated comparison so that NaN is caught as well as zero and negatives; the
  // logarithm below needs a positive, finite number.
  if (!(rough > 0.0) || !std::isfinite(rough)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    // For 0.034 the power is 0.01, and 0.05 is the first candidate large enough. For 0.07 none is,
    // so the step becomes 0.1. The tiny allowance keeps a rounding error from pushing 0.2 up to
    // 0.5.
    if (factor * power >= rough * (1 - 1e-9)) return factor * power;
  }
  return 10.0 * power;
}

// Points at x = 1, 2, ...; lines across; scales that hold both with a margin, on whole ticks,
// from 0 rather than below it for a series that cannot be negative.
ControlChart MakeChart(std::string title, std::vector<double> values,
                       const std::vector<std::size_t>& marked, std::vector<ChartLine> lines,
                       bool fromZero) {
  ControlChart chart;
  chart.title = std::move(title);
  // A chart without points carries only its title; min_element and max_element below need at least
  // one value.
  if (values.empty()) return chart;
  chart.xMin = 0.0;
  // One free place on either side of the points: 25 subgroups give a scale from 0 to 26 and a tick
  // of 5, the nice step for 2.6. The tick is at least 1 because x counts subgroups.
  chart.xMax = static_cast<double>(values.size()) + 1.0;
  chart.xTick = std::max(1.0, NiceStep(chart.xMax / 10.0));
  for (std::size_t i = 0; i < values.size(); ++i) {
    chart.points.push_back({static_cast<double>(i + 1), values[i]});
  }
  chart.marked = marked;
  chart.lines = std::move(lines);

  double low = *std::min_element(values.begin(), values.end());
  double high = *std::max_element(values.begin(), values.end());
  // The lines widen the range too, so the limits stay in view when the points lie well inside
  // them.
  for (const ChartLine& line : chart.lines) {
    low = std::min(low, line.y);
    high = std::max(high, line.y);
  }
  // A constant series still gets a scale: a spread of a thousandth of its size, or of a micron.
  const double span = high > low ? high - low : std::max(std::abs(high) * 1e-3, 1e-3);
  // About six ticks over the span plus a tenth on each side. For values from 10 to 10.6, 0.12 is
  // rounded up to a tick of 0.2, and the scale runs from 9.8 to 10.8, the whole ticks around 9.94
  // and 10.66.
  chart.yTick = NiceStep(span * 1.2 / 6.0);
  chart.yMin = std::floor((low - span * 0.1) / chart.yTick) * chart.yTick;
  if (fromZero) chart.yMin = std::max(chart.yMin, 0.0);
  chart.yMax = std::ceil((high + span * 0.1) / chart.yTick) * chart.yTick;
  // As many decimals as the tick needs: 1 for 0.2, 2 for 0.05, none from 1 upwards. The small
  // addend keeps a logarithm that falls just short of -2 from giving 0.01 a third decimal.
  chart.yDecimals = std::max(0, static_cast<int>(-std::floor(std::log10(chart.yTick) + 1e-9)));
  chart.pointColour = kPointColour;
  chart.markColour = kLimitColour;
  return chart;
}

// Upper, centre and lower line of a chart; none while there is no subgroup.
struct Limits {
  std::optional<double> upper, centre, lower;

  std::vector<ChartLine> Lines() const {
    // All three values must be present, since they are read without a check; SubgroupChart asks
    // for the lines only when there are points.
    return {{*upper, "UCL", true, kLimitColour},
            {*centre, "CL", false, kCentreColour},
            {*lower, "LCL", true, kLimitColour}};
  }
};

// One figure of each subgroup, the subgroups beyond their limits marked.
ControlChart SubgroupChart(std::string title, const gauge::SpcFigures& figures,
                           double gauge::SubgroupPoint::*figure, bool gauge::SubgroupPoint::*beyond,
                           const Limits& limits, bool fromZero) {
  // Returns before limits.Lines() is reached, because without subgroups the limits may be empty.
  if (figures.points.empty()) return MakeChart(std::move(title), {}, {}, {}, false);
  std::vector<double> values;
  std::vector<std::size_t> marked;
  for (const gauge::SubgroupPoint& point : figures.points) {
    // The size before the push is this point's index from 0: the third subgroup is marked as 2,
    // though it is drawn at x = 3.
    if (point.*beyond) marked.push_back(values.size());
    values.push_back(point.*figure);
  }
  return MakeChart(std::move(title), std::move(values), marked, limits.Lines(), fromZero);
}

}  // namespace

ControlChart MeanChart(const gauge::SpcFigures& figures, int channel) {
  return SubgroupChart(res::Format(TextId::kSpcMeanTitle, {std::to_string(channel)}), figures,
                       &gauge::SubgroupPoint::mean, &gauge::SubgroupPoint::meanBeyond,
                       {figures.uclX, figures.xbarbar, figures.lclX}, false);
}

// A range cannot be negative, so its scale is held at 0 or above; the mean chart has no such
// floor.
ControlChart RangeChart(const gauge::SpcFigures& figures) {
  return SubgroupChart(std::string(res::Text(TextId::kSpcRangeTitle)), figures,
                       &gauge::SubgroupPoint::range, &gauge::SubgroupPoint::rangeBeyond,
                       {figures.uclR, figures.rbar, figures.lclR}, true);
}

// Two blocks split by a blank line: name and value pairs, then one row for each subgroup, numbered
// from 1 as on the charts. A figure without a value is written as "-".
std::string SpcCsv(const gauge::SpcFigures& figures, int channel, int subgroupSize) {
  std::string out = "channel," + std::to_string(channel) + "\r\nsubgroup_size," +
                    std::to_string(subgroupSize) + "\r\nparts," + std::to_string(figures.parts) +
                    "\r\nsubgroups," + std::to_string(figures.subgroups) + "\r\n";
  for (const Figure& figure : kFigures) {
    out += figure.csvName;
    out += ',' + ValueText(figures.*figure.value) + "\r\n";
  }
  out += "\r\nsubgroup,mean,range\r\n";
  for (std::size_t i = 0; i < figures.points.size(); ++i) {
    out += std::to_string(i + 1) + ',' + FormatFixed6(figures.points[i].mean) + ',' +
           FormatFixed6(figures.points[i].range) + "\r\n";
  }
  return out;
}

void SpcDialog::Run(const std::string& folder, const gauge::LimitTable& limits, int channel) {
  limits_ = limits;
  subgroupSize_ = gauge::kDefaultSubgroupSize;
  // Keeps channel_ - 1 a valid index for Refresh: a channel of 0 becomes 1, and one past the end
  // becomes the last.
  channel_ = std::clamp(channel, 1, kChannelCount);
  const std::string name = gauge::PartsFileNameFor(gauge::PartTimeNow());
  const std::string path = folder.empty() ? name : settings::PathText(PathOf(folder) / name);
  controls_.RunModal(res::kSpcTemplate, [this, path] {
    Fill(channel_);
    Load(path);
  });
}

void SpcDialog::Fill(int channel) {
  for (int c = 1; c <= kChannelCount; ++c) {
    controls_.AddEntry(Spc(res::kSpcChannelBox), std::to_string(c));
  }
  controls_.SetSelection(Spc(res::kSpcChannelBox), channel - 1);
  for (int n = gauge::kMinSubgroupSize; n <= gauge::kMaxSubgroupSize; ++n) {
    controls_.AddEntry(Spc(res::kSpcSubgroupBox), std::to_string(n));
  }
  // List positions count from 0, so the size is stored as its distance from the smallest one;
  // OnChoiceChange adds that back.
  controls_.SetSelection(Spc(res::kSpcSubgroupBox), subgroupSize_ - gauge::kMinSubgroupSize);
  std::string names = std::string(res::Text(TextId::kSpcParts)) + '\n' +
                      std::string(res::Text(TextId::kSpcSubgroups));
  for (const Figure& figure : kFigures) {
    names += '\n';
    names += res::Text(figure.shownName);
  }
  controls_.SetText(Spc(res::kSpcFigureNames), names);
}

void SpcDialog::Load(const std::string& path) {
  path_ = path;
  // Cleared before anything can fail, so a bad file leaves no parts of the previous one on show.
  // Every outcome goes on to Refresh, which puts fileProblem_ first among the notes.
  parts_.clear();
  fileProblem_.clear();
  controls_.SetText(Spc(res::kSpcFileName), path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(PathOf(path), error)) {
    fileProblem_ = res::Format(TextId::kSpcNoFile, {path});
  } else if (const std::string big =
                 gauge::PartsFileSizeProblem(std::filesystem::file_size(PathOf(path), error));
             !big.empty() && !error) {
    // The size is judged before reading, so an oversized file is never pulled into memory.
    fileProblem_ = res::Format(TextId::kSpcNotParts, {path, big});
  } else {
    // Also reached when file_size itself failed: it then returns a huge number, but the error code
    // set with it keeps the size message away, and the reading decides.
    std::ifstream file(PathOf(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A file that could not be opened ends here. An empty one does not: copying nothing marks the
    // text stream as failed, not the file, and the parser judges the empty text.
    if (!file || file.bad()) {
      fileProblem_ = res::Format(TextId::kSpcUnreadable, {path});
    } else {
      gauge::PartsRead read = gauge::ParseParts(text.str());
      if (read.error.empty()) {
        parts_ = std::move(read.parts);
      } else {
        fileProblem_ = res::Format(TextId::kSpcNotParts, {path, read.error});
      }
    }
  }
  Refresh();
}

void SpcDialog::OnChoiceChange() {
  const int channel = controls_.GetSelection(Spc(res::kSpcChannelBox));
  const int size = controls_.GetSelection(Spc(res::kSpcSubgroupBox));
  // A negative index means no selection, and the previous choice then stays.
  if (channel >= 0) channel_ = channel + 1;
  if (size >= 0) subgroupSize_ = size + gauge::kMinSubgroupSize;
  Refresh();
}

void SpcDialog::Refresh() {
  const std::size_t index = static_cast<std::size_t>(channel_ - 1);
  std::vector<double> values;
  for (const gauge::Part& part : parts_) {
    // Parts without a value for this channel are skipped, so the values after them close up and
    // subgroups form from what remains, in file order.
    if (const auto& value = part.channels[index].value) values.push_back(*value);
  }
  const gauge::LimitPair limit = limits_[index];
  std::optional<gauge::Tolerance> tolerance;
  if (limit.IsSet()) tolerance = gauge::ToleranceOf(limit.upper, limit.lower);
  figures_ = gauge::ComputeSpc(values, subgroupSize_, tolerance);

  std::string shown = std::to_string(figures_.parts) + '\n' + std::to_string(figures_.subgroups);
  for (const Figure& figure : kFigures) shown += '\n' + ValueText(figures_.*figure.value);
  controls_.SetText(Spc(res::kSpcFigureValues), shown);

  std::vector<std::string> notes;
  if (!fileProblem_.empty()) notes.push_back(fileProblem_);
  // Cannot wrap below zero, as each part gives at most one value: 50 parts with 48 values leave
  // out 2.
  const std::size_t leftOut = parts_.size() - values.size();
  if (leftOut > 0) {
    notes.push_back(
        res::Format(TextId::kSpcLeftOut, {std::to_string(leftOut), std::to_string(channel_)}));
  }
  // With a file problem already noted, the lack of subgroups needs no second explanation.
  if (fileProblem_.empty() && figures_.subgroups == 0) {
    notes.push_back(res::Format(TextId::kSpcNoSubgroup, {std::to_string(subgroupSize_)}));
  } else if (figures_.subgroups > 0 && figures_.preliminary) {
    notes.push_back(res::Format(
        TextId::kSpcPreliminary,
        {std::to_string(figures_.subgroups), std::to_string(gauge::kSettledSubgroups)}));
  }
  if (!tolerance) {
    notes.push_back(res::Format(TextId::kSpcNoLimits, {std::to_string(channel_)}));
  }
  // Counts either mark; a subgroup beyond its limits on both charts adds to both counts.
  const auto beyond = [this](bool gauge::SubgroupPoint::*mark) {
    return std::count_if(figures_.points.begin(), figures_.points.end(),
                         [mark](const gauge::SubgroupPoint& point) { return point.*mark; });
  };
  const auto meanBeyond = beyond(&gauge::SubgroupPoint::meanBeyond);
  const auto rangeBeyond = beyond(&gauge::SubgroupPoint::rangeBeyond);
  if (meanBeyond + rangeBeyond > 0) {
    notes.push_back(
        res::Format(TextId::kSpcBeyond, {std::to_string(meanBeyond), std::to_string(rangeBeyond)}));
  }
  std::string noteText;
  for (const std::string& note : notes) noteText += (noteText.empty() ? "" : "\n") + note;
  controls_.SetText(Spc(res::kSpcNotes), noteText);

  controls_.ShowControlChart(Spc(res::kSpcMeanChart), MeanChart(figures_, channel_));
  controls_.ShowControlChart(Spc(res::kSpcRangeChart), RangeChart(figures_));
  controls_.Enable(Spc(res::kSpcSaveButton), figures_.subgroups > 0);
}

void SpcDialog::OnOpen() {
  const std::filesystem::path current = PathOf(path_);
  const std::optional<std::string> chosen =
      controls_.ChooseFile(DialogControls::FileChoice::kOpen, res::Text(TextId::kSpcOpenCaption),
                           "csv", settings::PathText(current.parent_path()));
  if (chosen) Load(*chosen);
}

void SpcDialog::OnSave() {
  const std::filesystem::path current = PathOf(path_);
  // Channel 3 with subgroups of 5 from parts.csv suggests spc-ch3-n5-parts.csv, beside the parts
  // file, so that different choices do not suggest the same name.
  const std::string name = "spc-ch" + std::to_string(channel_) + "-n" +
                           std::to_string(subgroupSize_) + "-" +
                           settings::PathText(current.stem()) + ".csv";
  const std::optional<std::string> chosen =
      controls_.ChooseFile(DialogControls::FileChoice::kSave, res::Text(TextId::kSpcSaveCaption),
                           "csv", settings::PathText(current.parent_path() / PathOf(name)));
  if (!chosen) return;
  const std::string error =
      settings::WriteWholeFile(PathOf(*chosen), SpcCsv(figures_, channel_, subgroupSize_));
  if (!error.empty()) controls_.MessageBox(res::Format(TextId::kSpcSaveFailed, {error}), "SPC");
}

}  // namespace tarvix::dialog
