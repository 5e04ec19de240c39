/*
 * Keeps one limit table behind one mutex: each call copies under the lock, and the index is used
 * unchecked, so callers must keep it within 0 to 59.
 */
#include "monitor/limits.h"

namespace tarvix {

LimitTable SharedLimits::Table() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

LimitPair SharedLimits::Channel(int index) const {
  std::lock_guard lock(mutex_);
  return limits_[static_cast<std::size_t>(index)];
}

void SharedLimits::SetTable(const LimitTable& limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

void SharedLimits::SetChannel(int index, LimitPair limits) {
  std::lock_guard lock(mutex_);
  limits_[static_cast<std::size_t>(index)] = limits;
}

}  // namespace tarvix
