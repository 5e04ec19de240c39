// The yardstick for the window's CPU while polling: stock Qt widgets showing what each poll
// shows, at the window's pace, with none of the window's own code. A thread hands it a poll
// the way the acquisition thread hands the window one; a 250 ms timer refreshes its status
// line with counts that change, as the window's does.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <chrono>
#include <thread>

class QLineEdit;
class QLineSeries;
class QStatusBar;

namespace tarvix::bench {

// The window's sizes that the yardstick takes, so that both draw as many pixels.
struct WindowSizes {
  QSize window;
  QSize largeDisplay;
  QSize valueBox;
  QSize chart;
};

class BarePollingDialog final : public QDialog {
 public:
  // Polls come every `spacing` once Start() is called, until it goes.
  BarePollingDialog(const WindowSizes& sizes, std::chrono::milliseconds spacing);

  void Start();

 private:
  void ShowPoll();

  std::chrono::milliseconds spacing_;
  std::array<QLineEdit*, 10> boxes_{};
  QLineEdit* large_ = nullptr;
  QLineSeries* line_ = nullptr;
  QStatusBar* status_ = nullptr;
  QTimer statusTimer_;
  int polls_ = 0;
  std::jthread poller_;  // last: stopped and joined before any widget goes
};

}  // namespace tarvix::bench
