/*
 * Try opens a port on a worker thread, which leaves it in result_ and posts Take to hand it over;
 * Abandon aborts and joins instead, and a late Take then finds nothing.
 */
#include "dialog/network_reopen.h"

#include <utility>

namespace tarvix::dialog {

bool NetworkReopen::Try(Open open, Opened opened) {
  if (attempt_.joinable() || !pause_.Due(ReopenPause::Clock::now())) return false;
  abort_ = std::make_unique<OpenAbort>();
  opened_ = std::move(opened);
  attempt_ = std::thread([this, open = std::move(open), &abort = *abort_] {
    auto port = open(abort);
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(port);
    }
    controls_.Post([this] { Take(); });
  });
  return true;
}

void NetworkReopen::Take() {
  std::unique_ptr<HubLink> port;
  {
    std::lock_guard lock(mutex_);
    // Abandoned since, and its port closed.
    if (!result_) return;
    port = std::move(result_);
  }
  // Its last step was the post: the join is at once.
  attempt_.join();
  if (!port->IsConnected()) pause_.Failed(ReopenPause::Clock::now());
  // opened_ is emptied before the callback runs, so the callback may itself call Try without its
  // new callback being wiped afterwards.
  std::exchange(opened_, {})(std::move(port));
}

void NetworkReopen::Abandon() {
  if (!attempt_.joinable()) return;
  abort_->Abort();
  attempt_.join();
  std::lock_guard lock(mutex_);
  result_.reset();
  opened_ = {};
}

}  // namespace tarvix::dialog
