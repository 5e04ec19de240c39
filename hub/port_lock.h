// The lock that keeps the port's users apart, handed over in the order they asked for it.
//
// The acquisition thread takes it for every poll and asks again the moment a poll ends; with a
// plain mutex it would win that race against a waiting UI or main thread over and over while a
// silent hub times out back to back. Here a thread that asks while the lock is held gets it
// next, so its wait is at most the transaction in flight. Any thread; not recursive.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvix {

class PortLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const uint64_t ticket = nextTicket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turn_.notify_all();  // few threads ever wait: the one whose ticket is up goes on
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;  // guarded by mutex_
  uint64_t serving_ = 0;     // guarded by mutex_
};

}  // namespace tarvix
