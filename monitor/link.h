// The link to the hub as one named state, which the connect, the reopen of a lost port, the
// hub settings commands and the status line all read.
//
// The thread that opens ports (the UI thread, or the command-line tool's main thread) moves it
// when it puts a port in place or leaves none; the acquisition thread moves it as each poll
// ends. A port's own mark of a lost device counts at once, before any poll has reported it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "hub/outcome.h"
#include "hub/transactions.h"

namespace tarvix {

enum class LinkState {
  kNotConnected,  // no connect yet, or the last one opened no port
  kOpening,       // a port is in place; no poll has ended on it since
  kReading,       // the latest poll was good
  kNoAnswer,      // the latest poll failed: no reply, or one that was wrong
  kPortLost,      // the device went away, or the latest poll could not be sent
};

// What a poll that ended on the port in place makes of the link.
LinkState LinkStateAfter(Outcome outcome);

class Link {
 public:
  struct Status {
    LinkState state = LinkState::kNotConnected;
    std::optional<Outcome> lastOutcome;  // of the latest poll on the port in place
  };

  explicit Link(const SharedPort& port) : port_(port) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // The thread that opens ports: only it may look at the port without the port's lock.
  Status Now() const;
  LinkState State() const { return Now().state; }
  // A connect holds the line, whether or not its device is still there.
  bool Connected() const { return State() != LinkState::kNotConnected; }

  // The thread that opens ports. Opened: a port is in place, new or kept by a connect. Closed:
  // none is. Either way a poll begun before says nothing of the line from now on.
  void Opened();
  void Closed();

  // Acquisition thread: Generation() as a poll begins, handed back to PollEnded with its outcome.
  uint64_t Generation() const;
  void PollEnded(uint64_t generation, Outcome outcome);

 private:
  void Begin(LinkState state);

  const SharedPort& port_;
  mutable std::mutex mutex_;
  LinkState state_ = LinkState::kNotConnected;
  std::optional<Outcome> lastOutcome_;
  uint64_t generation_ = 0;  // counts Opened and Closed
};

}  // namespace tarvix
