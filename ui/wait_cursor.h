// The wait cursor for as long as a command blocks the UI thread; the arrow comes back on
// every way out.
#pragma once

#include <QApplication>
#include <QCursor>

namespace tarvix {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace tarvix
