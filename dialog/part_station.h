// The window's part capture: the measure button (and its key), the trigger list, the last
// part's result, the counts since their reset, and the day's parts file in the record folder.
//
// Threads: Feed and Forget from any thread (the acquisition thread feeds every poll of the
// current connection); everything else on the UI thread. A part is only ever made from the
// readings of the latest poll, and is refused, with the reason for the status line, when that
// poll was not good or lacked a channel that has limits. The automatic trigger sees such a poll
// as no reading at all, so it waits until the readings are live again.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "dialog/dialog_controls.h"
#include "dialog/window_publishing.h"
#include "gauge/parts_file.h"
#include "gauge/stable_trigger.h"
#include "monitor/monitor_state.h"
#include "monitor/worker_reports.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

// What a command of the station leaves for the status line, and whether a kept value changed.
struct PartNews {
  std::string words;  // empty: the status line keeps its last command's words
  bool keep = false;
};

class PartStation {
 public:
  // `kept` is the window's kept [parts] values, read and changed here; the window saves them
  // when a command's news says so. Every part taken goes to `publishing` as well.
  PartStation(DialogControls& controls, MonitorState& state, settings::PartsSettings& kept,
              WindowPublishing& publishing);

  // The trigger list, the result's font, the counts, the key for the measure button.
  void Start();

  // A poll of the current connection. True when the automatic trigger fired on it: the window
  // then has TakeFired run on the UI thread.
  bool Feed(const PollCycle& cycle);
  // A new connection: the readings of before are none, and the rest position is taken afresh.
  void Forget();

  // The measure button, or its key: a part from the latest poll.
  PartNews Measure(const std::string& folder);
  // The parts the automatic trigger fired on since the last call.
  PartNews TakeFired(const std::string& folder);
  // A choice from the trigger list.
  PartNews ChooseTrigger();
  // The reset button: counts and part number back to 0, once the operator agrees.
  PartNews Reset();

 private:
  PartNews Take(const Readings& readings, const std::string& folder);
  void ShowCounts();
  void SetAutomatic(bool automatic);

  DialogControls& controls_;
  MonitorState& state_;
  settings::PartsSettings& kept_;
  WindowPublishing& publishing_;
  std::unique_ptr<gauge::PartsFile> file_;
  std::string fileFolder_;

  // Shared with the acquisition thread.
  std::mutex mutex_;
  Readings latest_;  // polls 0: none since connecting
  bool automatic_ = false;
  int channel_ = -1;  // the channel the trigger watches; another one re-arms it
  gauge::StableTrigger trigger_;
  std::deque<Readings> fired_;
};

}  // namespace tarvix::dialog
