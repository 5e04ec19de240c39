// The SPC dialog (template 106): the X-bar and R charts and the capability figures of one
// channel over the parts of a parts file, with the window's limits of that channel. UI thread.
//
// The figures come from gauge::ComputeSpc; here are what the dialog shows of them and how: the
// charts' scales, marks and lines, the figures' texts, the notes on them, and the CSV saved. A
// parts file that cannot be read is named in the notes and leaves the dialog without figures.
#pragma once

#include <string>
#include <vector>

#include "dialog/dialog_controls.h"
#include "gauge/part.h"
#include "gauge/spc.h"

namespace tarvix::dialog {

// What a chart shows of a subgroup series: one point per subgroup at x = 1, 2, ..., the
// centre line and control limits, the points beyond them marked, and scales that hold them all.
ControlChart MeanChart(const gauge::SpcFigures& figures, int channel);
ControlChart RangeChart(const gauge::SpcFigures& figures);

// The figures and the subgroups as CSV text: `name,value` lines (the command-line tool's names,
// "-" for a value that cannot be computed), an empty line, then subgroup,mean,range rows.
std::string SpcCsv(const gauge::SpcFigures& figures, int channel, int subgroupSize);

class SpcDialog {
 public:
  explicit SpcDialog(DialogControls& controls) : controls_(controls) {}

  // Runs the dialog over the day's parts file in `folder` ("" for the working directory),
  // channel `channel` (1 to 60) chosen, the subgroup size at its default.
  void Run(const std::string& folder, const gauge::LimitTable& limits, int channel);

  // Its controls' events.
  void OnChoiceChange();  // the channel or the subgroup size
  void OnOpen();
  void OnSave();

 private:
  void Fill(int channel);
  void Load(const std::string& path);
  void Refresh();

  DialogControls& controls_;
  gauge::LimitTable limits_{};
  std::string path_;
  std::string fileProblem_;  // why the file gave no parts; empty when it did
  std::vector<gauge::Part> parts_;
  int channel_ = 1;
  int subgroupSize_ = gauge::kDefaultSubgroupSize;
  gauge::SpcFigures figures_;
};

}  // namespace tarvix::dialog
