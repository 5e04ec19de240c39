// The wait cursor for as long as a command blocks the UI thread; the arrow comes back on
// every way out.
#pragma once

#include <QApplication>
#include <QCursor>

namespace tarvix {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { Restore(); }
  // The arrow back early, before a message that reports the outcome.
  void Restore() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool active_ = true;
};

}  // namespace tarvix
