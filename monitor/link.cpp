#include "monitor/link.h"

namespace tarvix {

LinkState LinkStateAfter(Outcome outcome) {
  if (outcome == Outcome::kGood) return LinkState::kReading;
  if (outcome == Outcome::kNotSent) return LinkState::kPortLost;
  return LinkState::kNoAnswer;
}

Link::Status Link::Now() const {
  Status status;
  {
    std::lock_guard lock(mutex_);
    status = {state_, lastOutcome_};
  }
  // The port marks a lost device the moment a read or write finds it gone; the poll that
  // found it may still be under way.
  const HubLink* port = port_.port.get();
  if (status.state != LinkState::kNotConnected && port != nullptr && !port->IsConnected()) {
    status.state = LinkState::kPortLost;
  }
  return status;
}

void Link::Opened() {
  Begin(LinkState::kOpening);
}

void Link::Closed() {
  Begin(LinkState::kNotConnected);
}

void Link::Begin(LinkState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  lastOutcome_.reset();
  ++generation_;
}

uint64_t Link::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void Link::PollEnded(uint64_t generation, Outcome outcome) {
  std::lock_guard lock(mutex_);
  // A poll that began on the port of before, or ended after the line was closed.
  if (generation != generation_ || state_ == LinkState::kNotConnected) return;
  state_ = LinkStateAfter(outcome);
  lastOutcome_ = outcome;
}

}  // namespace tarvix
