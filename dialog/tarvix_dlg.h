// The main window's logic, for every front end: the start-up order, the operator's commands
// with their checks and messages, the channel pages, the trend history and the status line.
// It reaches the controls through DialogControls; a front end forwards each control's event
// to OnControlEvent, which finds its handler in the table of control_events.h. Handlers run
// on the UI thread.
//
// The workers report through WorkerReports: CycleCompleted keeps the newest cycle (and the trend
// samples not yet drawn) under a small lock and posts one task to the UI thread; it never
// waits for that thread, so the shutdown can join the workers at any moment.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialog/control_events.h"
#include "dialog/dialog_controls.h"
#include "dialog/limits_table.h"
#include "dialog/network_reopen.h"
#include "dialog/page1.h"
#include "dialog/part_station.h"
#include "dialog/spc_dialog.h"
#include "dialog/status_line.h"
#include "dialog/tab_marks.h"
#include "dialog/trend_history.h"
#include "dialog/window_publishing.h"
#include "hub/serial_port.h"
#include "monitor/monitor_state.h"
#include "monitor/worker_reports.h"
#include "publish/broker_flags.h"
#include "res/text_ids.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

struct Options {
  // The wait after opening the port; the product always uses the full two seconds, tests
  // and the built-in simulated hub (whose line needs no settling) pass less.
  std::chrono::milliseconds settle = SerialPort::kSettleTime;
  // A port name to add to the port list and select (the command line's --port, --demo).
  std::string extraPort;
  // False for --demo's pseudo-terminal, which goes with the program: a line on it is never kept,
  // or the next start would select a port that is gone.
  bool keepExtraPort = true;
  // The limits to start with (--limits FILE), in place of the kept ones, and kept from then on.
  std::optional<LimitTable> limits;
  // The station's settings file, read at start-up and written whenever a command sets a kept
  // value. None: the defaults, and the file is neither read nor written (--defaults). An empty
  // path: there is no folder for it, and nothing is kept.
  std::optional<std::filesystem::path> settingsFile;
  // --lang: the window's language, kept in the settings file (dialog/window_language.h).
  std::optional<settings::Language> language;
  // The broker of the command line (--mqtt and its flags); without one, the kept setting's.
  publish::BrokerFlags broker;
};

class CTarvixDlg final : public WorkerReports {
 public:
  // How often the status line is refreshed: the front end's timer calls OnStatusTimer, but
  // waits while polls are shown and refresh it (see OnStatusTimer).
  static constexpr std::chrono::milliseconds kStatusRefresh{250};

  // The front end has built the main window and the six pages from their templates. `events`
  // routes the controls' events to their handlers (tests add rows of their own).
  CTarvixDlg(DialogControls& controls, Options options,
             std::span<const EventRoute> events = WindowEvents());
  ~CTarvixDlg() override;  // Shutdown(), if no way of closing ran it

  // Pages, lists and defaults; starts the workers (both idle). True: the platform sets the
  // initial focus.
  bool OnInitDialog();
  // Any control's event, as the front end saw it: runs the handler its row in the table
  // names. False when no row names it (the event does nothing).
  bool OnControlEvent(ControlId control, EventKind kind);
  void OnSysCommand(int command);  // command 16 opens the about box
  void OnTabSelChange();
  void OnConnect();
  void OnSwitchDisplay();
  void OnSetRecordInterval();
  void OnSetLimits();
  // The limits table: opened by its button; OK applies every channel's limits at once (after
  // checking every cell) and keeps them, Cancel changes nothing; load and save a limits file.
  void OnLimitsTable();
  void OnLimitsTableOk();
  void OnLoadLimits();
  void OnSaveLimits();
  void OnPrecisionChange();   // a choice from the list only, not typing
  void OnTrendScaleChange();  // the trend's scale list, as the precision list
  void OnChooseRecordFolder();
  // Where record files go, and the parts file beside them: the kept folder (UTF-8), empty for
  // the working directory.
  const std::string& RecordFolder() const { return kept_.recordFolder; }
  void ToggleRecording();
  // The group "修改参数": each writes one of the hub's settings and brings the window and the
  // port into line. They block the UI thread for the settings pause, and the baud and parity
  // changes for the new port's settle time as well, under the wait cursor.
  void ChangeBaudRate();
  void ChangeParity();
  void ChangeAddress();
  struct LineSettingCommand;  // the two above, as data
  // The part capture's row: the measure button (and its key), the trigger list, the reset.
  void OnMeasure();
  void OnTriggerChange();
  void OnResetParts();
  // A page's zero button: Page(page).OnZero(row).
  void OnZero(int page, int row);
  // "SPC...": the SPC dialog over the day's parts file, the selected channel chosen.
  void OnSpc();
  SpcDialog& Spc() { return spc_; }

  // Enter and Esc: while recording, they ask first; No keeps the program running.
  void OnOK();
  void OnCancel();
  // The close button and the end of the session: at once.
  void OnClose();
  // Polling and recording off, the file closed, both workers joined. Runs once, whichever
  // way the window ends; later calls return at once.
  void Shutdown();

  // Refreshes the status line (control kStatusLine); every kStatusRefresh. While polls are
  // shown, the first one shown after a refresh is due refreshes it too, and the front end's
  // timer waits: the status line is then drawn in the poll's paint, not on a wake-up of its
  // own. A lost port of the last connect is tried again here: a serial one once a
  // kReopenPause, a network one off the UI thread after a growing ReopenPause.
  void OnStatusTimer();
  static constexpr std::chrono::seconds kReopenPause{1};

  // WorkerReports, from the worker threads.
  void CycleCompleted(const PollCycle& cycle) override;
  void RecordingFailed(const std::string& message) override;
  void RowWritten() override;

  // How a zero command went; from Page1::OnZero.
  void ZeroCompleted(int channel, Outcome outcome);

  MonitorState& State() { return state_; }
  Page1& Page(int index) { return pages_[static_cast<std::size_t>(index)]; }

 private:
  // The settings the open port was opened with, to tell a repeated connect from a new choice.
  struct LineChoice {
    std::string name;
    uint32_t baud = 0;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    bool operator==(const LineChoice&) const = default;
  };
  // What a value box shows now, so that a cycle changes only what differs.
  struct Box {
    std::string text;
    ValueLook look = ValueLook::kEmpty;
  };
  // Written by the acquisition thread, taken by the UI thread; under pendingMutex_.
  struct Pending {
    bool posted = false;
    std::optional<PollCycle> cycle;
    std::vector<float> trend;  // at most kHistoryLength: older ones would scroll off at once
  };
  // The channel the trend shows since the last switch, under pendingMutex_; none before one,
  // when every cycle read the selection the window started with.
  std::optional<int> trendChannel_;
  // The polls since connecting, for the status line; under pendingMutex_.
  struct LinkRecord {
    // Cycles of polls that began before the connect belong to the line of before.
    std::chrono::steady_clock::time_point connected{};
    PollTally tally;
    std::optional<std::chrono::steady_clock::time_point> lastReading;
  };

  void ChangeLineSetting(const LineSettingCommand& command);
  void FillPortList();
  // The port list's entry of `name`, added first when `add` and missing; -1: none.
  int PortEntry(const std::string& name, bool add);
  // A network port that opened joins the port list, selected.
  void KeepInPortList(const std::string& name);
  bool OpenPort(const LineChoice& choice);
  // The connect's own port, lost and back under its name, reopened with its settings.
  void ReopenLostPort();
  void ReconnectNetworkPort();
  void AdoptReconnectedPort(const LineChoice& line, std::unique_ptr<HubLink> port);
  // A reopened port in place of the lost one; polling resumes after `settle`.
  void PutReopenedPort(std::unique_ptr<HubLink> port, std::chrono::milliseconds settle,
                       res::TextId said);
  void ResumeOnceSettled();
  void AdoptReopenedPort();
  void Close(int result, bool ask);
  void DrainCycle();
  void ShowCycle(const PollCycle& cycle);
  void ShowBox(ControlId id, Box& box, std::optional<float> value, ValueLook look);
  void MarkStale();
  void ForgetShownReadings();
  void OnRecordingFailed(const std::string& message);
  // The selected channel's limits into the limit boxes, as they start ("0.000").
  void ShowLimits();
  // Every channel's limits in force and kept, the limit boxes following.
  void ApplyLimits(const LimitTable& limits);
  // Whether a line on the open port is one to keep in the settings file.
  bool LineIsKept() const;
  // The kept settings into the state and the boxes; the status line names a bad file or line.
  void LoadSettings();
  // Saves kept_ whole, after a command set one of its values.
  void KeepSettings();
  void ReportParts(const PartNews& news);
  StatusSnapshot Snapshot();
  // What the trend is drawn for now: the kept scale, the selected channel and its limits.
  TrendSubject TrendSubjectNow();

  DialogControls& controls_;
  Options options_;
  std::span<const EventRoute> events_;
  MonitorState state_;
  WindowPublishing publishing_;
  TrendHistory trend_;
  TabMarks tabMarks_;
  std::array<Page1, kPageCount> pages_;
  SpcDialog spc_;
  LimitsTable limitsTable_;
  // The choices the port in state_.port was opened with; empty when there is none or it did
  // not open. A device lost afterwards leaves it set: OpenPort asks the link whether it is.
  std::optional<LineChoice> openLine_;
  // Abandoned whenever another port takes the lost one's place.
  NetworkReopen networkReopen_{controls_};

  // What the settings file holds, or would hold; each command that sets a value saves it whole.
  settings::StationSettings kept_;
  std::string settingsNote_;  // the status line's word on the settings file; empty: all is well
  // Why the settings file, there at start, could not be read; such a file is never saved over.
  std::string settingsUnreadable_;
  PartStation parts_;

  std::array<Box, kChannelCount> pageBoxes_{};
  Box largeBox_;

  std::mutex pendingMutex_;
  Pending pending_;
  LinkRecord link_;

  std::atomic<uint64_t> rowsWritten_{0};
  std::string recordFile_;  // the whole path of the record under way, or of the last one
  std::string notConnectedReason_;
  std::string lastCommand_;
  // While a lost network port is being reconnected: what the status line says in the place of
  // the last command.
  std::string reconnecting_;
  std::string outOfLimits_;  // of the readings shown now
  std::chrono::steady_clock::time_point nextReopen_{};
  // A port reopened by itself polls once its line has settled; the window keeps drawing.
  std::optional<std::chrono::steady_clock::time_point> reopenSettles_;
  std::string statusText_;
  std::chrono::steady_clock::time_point statusRefreshed_{};
  // Polls per second, measured over about a second.
  std::chrono::steady_clock::time_point rateSince_{};
  uint64_t pollsAtRateSince_ = 0;
  double pollsPerSecond_ = 0.0;
};

}  // namespace tarvix::dialog
