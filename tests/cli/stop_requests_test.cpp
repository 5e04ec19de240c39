#include "cli/stop_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace tarvix::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Event = StopRequests::Event;

TEST(StopRequests, QuietWaitRunsItsTimeAndNoLonger) {
  StopRequests stop;
  const auto start = Clock::now();
  EXPECT_EQ(stop.Wait(100ms), Event::kTimeout);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 90ms);
  EXPECT_LT(waited, 3s);
}

TEST(StopRequests, WakeFromAWorkerEndsALongWaitAtOnce) {
  StopRequests stop;
  std::thread worker([&] {
    std::this_thread::sleep_for(50ms);
    stop.Wake();
  });
  const auto start = Clock::now();
  EXPECT_EQ(stop.Wait(30s), Event::kWake);
  EXPECT_LT(Clock::now() - start, 5s);
  worker.join();
}

TEST(StopRequests, WakeWithNobodyWaitingIsKeptOnce) {
  StopRequests stop;
  std::thread([&] { stop.Wake(); }).join();
  EXPECT_EQ(stop.Wait(5s), Event::kWake);
  EXPECT_EQ(stop.Wait(20ms), Event::kTimeout);
}

#ifndef _WIN32
// On Windows the only way in is a console event, which would reach every process on the
// console, the test runner among them.
TEST(StopRequests, InterruptSignalIsAStopNotAWake) {
  StopRequests stop;
  for (int signal : {SIGINT, SIGTERM}) {
    ASSERT_EQ(kill(getpid(), signal), 0);
    EXPECT_EQ(stop.Wait(5s), Event::kInterrupt) << signal;
  }
}
#endif

}  // namespace
}  // namespace tarvix::cli
