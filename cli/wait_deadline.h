// The end of a wait on the steady clock, for waits given as a length.
#pragma once

#include <algorithm>
#include <chrono>

namespace tarvix::cli {

// Longer waits are cut to this: the libraries' timed waits convert the deadline to other
// clocks, where a far deadline would wrap into the past and end the wait at once.
inline constexpr std::chrono::nanoseconds kLongestWait = std::chrono::hours(24 * 365);

// `timeout` from now, held to 0 .. kLongestWait.
inline std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::nanoseconds timeout) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::clamp(timeout, std::chrono::nanoseconds::zero(), kLongestWait));
}

}  // namespace tarvix::cli
