// A lost network port tried again off the UI thread: a TCP connect to a gateway that does not
// answer waits out its whole time-out, and the window goes on drawing meanwhile. One attempt at
// a time, on a thread of its own, after a ReopenPause; its port comes back to the UI thread
// through DialogControls::Post, and nothing else crosses between the two.
//
// UI thread only. Abandon (and the destructor) ends an attempt under way at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "dialog/dialog_controls.h"
#include "hub/hub_link.h"
#include "monitor/reopen_pause.h"

namespace tarvix::dialog {

class NetworkReopen {
 public:
  // Runs on the attempt's thread; gives up at once when `abort` is raised.
  using Open = std::function<std::unique_ptr<HubLink>(const OpenAbort& abort)>;
  // Runs on the UI thread with the attempt's port, connected or not.
  using Opened = std::function<void(std::unique_ptr<HubLink> port)>;

  explicit NetworkReopen(DialogControls& controls) : controls_(controls) {}
  ~NetworkReopen() { Abandon(); }
  NetworkReopen(const NetworkReopen&) = delete;
  NetworkReopen& operator=(const NetworkReopen&) = delete;

  // While the port stays lost: begins an attempt unless one is under way or the pause since
  // the last failure is not over. True when one began.
  bool Try(Open open, Opened opened);
  // The port is back, or not wanted any more: the next loss is tried at once again.
  void Reset() { pause_.Reset(); }
  // Ends an attempt under way and joins it; its port is closed, never handed over.
  void Abandon();

 private:
  void Take();

  DialogControls& controls_;
  ReopenPause pause_;
  std::unique_ptr<OpenAbort> abort_;  // the attempt's: once raised it stays raised
  std::thread attempt_;
  Opened opened_;
  std::mutex mutex_;
  std::unique_ptr<HubLink> result_;  // under mutex_: the attempt's port, until taken
};

}  // namespace tarvix::dialog
