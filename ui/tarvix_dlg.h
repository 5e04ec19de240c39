// The main window: owns the monitor state, hosts the six channel pages and the trend chart,
// and carries the operator's commands. Handlers run on the UI thread.
//
// The workers report through the Displays interface. Those calls only store the newest
// pending cycle under a small lock and post one event to the UI thread; they never wait for
// it, so the shutdown can join the workers at any moment.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chart/trend_view.h"
#include "hub/frames.h"
#include "hub/serial_port.h"
#include "monitor/displays.h"
#include "monitor/monitor_state.h"

class QAction;
class QChartView;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarvix {

class Page1;
class TabControl;

class CTarvixDlg final : public QDialog, public Displays {
  Q_OBJECT
 public:
  struct Options {
    // The wait after opening the port; the product always uses the full two seconds, tests
    // and the built-in simulated hub (whose line needs no settling) pass less.
    std::chrono::milliseconds settle = SerialPort::kSettleTime;
    // A port name to add to the port list and select (the command line's --port, --demo).
    QString extraPort;
    // Where record files go; empty for the working directory.
    std::string recordDirectory;
  };

  explicit CTarvixDlg(const Options& options);
  CTarvixDlg() : CTarvixDlg(Options{}) {}
  ~CTarvixDlg() override;

  // Builds pages, lists and defaults, starts the workers (both idle). Run by the constructor.
  bool OnInitDialog();
  void OnConnect();
  void OnSwitchDisplay();
  void OnSetLimits();
  void OnSetRecordInterval();
  void OnPrecisionChange();
  void OnTabSelChange();
  void ToggleRecording();
  // The group "修改参数": each writes one of the hub's settings and brings the window and the
  // port into line. They block the UI thread for the settings pause, and the baud and parity
  // changes for the new port's settle time as well, under the wait cursor.
  void ChangeBaudRate();
  void ChangeParity();
  void ChangeAddress();
  // Command 16 opens the about box.
  void OnSysCommand(int command);
  // The shutdown: polling and recording off, the file closed, both workers joined. Runs once,
  // whichever way the window ends (close button, Enter, Esc).
  void OnClose();

  MonitorState& State() { return state_; }
  TrendView& Trend() { return trend_; }
  Page1* Page(int index) const { return pages_[static_cast<std::size_t>(index)]; }
  QAction* AboutAction() const { return aboutAction_; }

  // Displays, from the worker threads.
  void CycleCompleted(const PollCycle& cycle) override;
  void RecordingFailed(const std::string& message) override;
  // What a shown cycle is made of; any thread, never waiting for the UI thread.
  void ShowLargeValue(const std::string& text);
  void ShowChannelValue(int page, int channel, float value);
  void PushTrendSample(float sample);

 protected:
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The settings the open port was opened with, to tell a repeated connect from a new choice.
  struct LineChoice {
    std::string name;
    uint32_t baud = 0;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    bool operator==(const LineChoice&) const = default;
  };

  struct PendingCycle {
    bool posted = false;
    std::optional<std::string> large;
    std::array<std::optional<float>, kChannelCount> values;
    std::array<int, kChannelCount> pages{};
    std::vector<float> trend;  // at most kHistoryLength: older ones would scroll off at once
  };

  void BindControls();
  void FillPortList();
  bool OpenPort(const LineChoice& choice);
  bool PortStillConnected();
  void AdoptReopenedPort();
  void PostLocked();
  void DrainDisplays();
  void OnRecordingFailed(const QString& message);

  Options options_;
  MonitorState state_;
  TrendView trend_;
  // The choices the port in state_.port was opened with; empty when there is none or it did
  // not open. A device lost afterwards leaves it set: OpenPort checks the port itself.
  std::optional<LineChoice> openLine_;

  std::mutex pendingMutex_;
  PendingCycle pending_;

  TabControl* tabs_ = nullptr;
  std::array<Page1*, kPageCount> pages_{};
  QLineEdit* largeDisplay_ = nullptr;
  QComboBox* portBox_ = nullptr;
  QLineEdit* channelEdit_ = nullptr;
  QLineEdit* intervalEdit_ = nullptr;
  QLineEdit* upperEdit_ = nullptr;
  QLineEdit* lowerEdit_ = nullptr;
  QChartView* trendChart_ = nullptr;
  QPushButton* recordButton_ = nullptr;
  QLineEdit* addressEdit_ = nullptr;
  QComboBox* parityBox_ = nullptr;
  QComboBox* baudBox_ = nullptr;
  QComboBox* newBaudBox_ = nullptr;
  QComboBox* newParityBox_ = nullptr;
  QLineEdit* newAddressEdit_ = nullptr;
  QComboBox* precisionBox_ = nullptr;
  QAction* aboutAction_ = nullptr;
};

// The large display's font: Arial (or its stand-in), heaviest weight, a character cell 60
// pixels high and characters about 20 pixels wide.
QFont LargeDisplayFont();

}  // namespace tarvix
