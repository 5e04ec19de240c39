// The wait cursor for as long as a command blocks the UI thread; the arrow comes back on
// every way out.
#pragma once

#include "dialog/dialog_controls.h"

namespace tarvix::dialog {

class WaitCursor {
 public:
  explicit WaitCursor(DialogControls& controls) : controls_(controls) {
    controls_.SetWaitCursor(true);
  }
  ~WaitCursor() { Restore(); }
  // The arrow back early, before a message that reports the outcome.
  void Restore() {
    if (active_) controls_.SetWaitCursor(false);
    active_ = false;
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  DialogControls& controls_;
  bool active_ = true;
};

}  // namespace tarvix::dialog
