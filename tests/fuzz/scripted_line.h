// A line that replays bytes at scripted moments on a virtual clock, so the receive path can be
// driven through any split of a stream in time without waiting for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tarvix::fuzz {

struct VirtualClock {
  using rep = int64_t;
  using period = std::micro;
  using duration = std::chrono::microseconds;
  using time_point = std::chrono::time_point<VirtualClock>;
  static constexpr bool is_steady = true;
};

class ScriptedLine {
 public:
  using TimePoint = VirtualClock::time_point;

  ScriptedLine(std::vector<std::pair<TimePoint, uint8_t>> arrivals, uint32_t baud)
      : arrivals_(std::move(arrivals)), baud_(baud) {}

  int ReadByte(uint8_t* byte) {
    ++calls_;
    if (next_ < arrivals_.size() && arrivals_[next_].first <= now_) {
      *byte = arrivals_[next_++].second;
      return 1;
    }
    return 0;
  }
  bool WaitReadable(std::chrono::milliseconds timeout) {
    ++calls_;
    if (next_ < arrivals_.size() && arrivals_[next_].first <= now_ + timeout) {
      now_ = std::max(now_, arrivals_[next_].first);
      return true;
    }
    now_ += timeout;
    return false;
  }
  std::size_t QueuedBytes() {
    ++calls_;
    std::size_t queued = 0;
    while (next_ + queued < arrivals_.size() && arrivals_[next_ + queued].first <= now_) ++queued;
    return queued;
  }
  bool IsConnected() const { return true; }
  uint32_t Baud() const { return baud_; }
  TimePoint Now() const { return now_; }
  void SleepUntil(TimePoint when) { now_ = std::max(now_, when); }

  std::size_t Calls() const { return calls_; }

 private:
  std::vector<std::pair<TimePoint, uint8_t>> arrivals_;
  std::size_t next_ = 0;
  TimePoint now_{};
  uint32_t baud_;
  std::size_t calls_ = 0;
};

}  // namespace tarvix::fuzz
