// The limits table (template 104): every channel's limits as cells that can be edited, beside
// its latest reading and verdict, and the limits file loaded into the cells or saved from them.
// The checks are the limits file's own, so that what the table takes, `tarvix-cli record
// --limits` takes too, and the other way round. UI thread.
//
// Nothing here changes the limits in force: CTarvixDlg applies what Checked() gives on OK.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "dialog/dialog_controls.h"
#include "hub/frames.h"
#include "monitor/readings.h"
#include "settings/limits_file.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

using LimitTable = std::array<settings::LimitPair, kChannelCount>;

// A limits file for the table's "载入..." and the command line's --limits FILE: every channel's
// limits (a channel the file does not name has none, as for the command-line tool), or none and
// the reader's message, which names the file and a bad line.
struct LimitTableRead {
  std::optional<LimitTable> limits;
  std::string error;
  std::optional<settings::LimitsLineFault> fault;  // the reader's refused line, if it was one
};
LimitTableRead ReadLimitTable(const std::filesystem::path& file);

// A limit as a cell shows it: without an exponent where that reads back as the very limit, so
// that an unchanged OK changes nothing.
std::string ExactLimitText(float limit);

class LimitsTable {
 public:
  explicit LimitsTable(DialogControls& controls) : controls_(controls) {}

  // While the dialog runs; the cells exist only then.
  void Opened(const LimitTable& limits);
  void Closed() { open_ = false; }

  // The latest readings, or none when no reading is live, judged by the limits in force. Kept
  // while the dialog is closed, shown while it is open.
  void ShowReadings(const std::optional<Readings>& live, const LimitTable& limits);

  // Every cell read and checked, or none after a message box that names the first bad cell.
  std::optional<LimitTable> Checked();

  // "载入...": a file chosen and read into the cells; a bad file is named and no cell changes.
  void Load();
  // "保存...": the cells checked, then saved as the file chosen.
  void Save();

 private:
  void Fill(const LimitTable& limits);
  void PaintReadings();
  // Reading `index` (0 to 59) or verdict (60 to 119).
  void ShowCell(int index, const std::string& text);

  DialogControls& controls_;
  bool open_ = false;
  std::optional<Readings> live_;
  LimitTable limits_{};  // the limits in force for live_'s verdicts
  // What the reading and verdict cells show, so that a poll sets only what changed.
  std::array<std::string, 2 * kChannelCount> shown_;
  std::string lastFile_;  // where the next file dialog starts
};

}  // namespace tarvix::dialog
