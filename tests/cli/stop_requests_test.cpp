#include "cli/stop_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace tarvix::cli {

// Found by argument lookup, so failures name the events.
static void PrintTo(StopRequests::Event event, std::ostream* out) {
  constexpr const char* kNames[] = {"kTimeout", "kInterrupt", "kWake"};
  *out << kNames[static_cast<int>(event)];
}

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

TEST(StopRequests, ZeroOrNegativeTimeoutReturnsAtOnce) {
  StopRequests stop;
  const auto start = Clock::now();
  EXPECT_EQ(stop.Wait(0ns), Event::kTimeout);
  EXPECT_EQ(stop.Wait(-5s), Event::kTimeout);
  EXPECT_LT(Clock::now() - start, 3s);
}

#ifndef _WIN32
// Every thread blocks the stop signals here, so one sent to the process waits, pending, for a
// Wait to let it in; a Wait that does not wait must still take it, or a command that only looks
// whether a stop came would go on as if none had.
TEST(StopRequests, AStopPendingBeforeAWaitThatDoesNotWaitIsTaken) {
  StopRequests stop;
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(stop.Wait(0ns), Event::kInterrupt);
  EXPECT_EQ(stop.Wait(0ns), Event::kTimeout);
}
#endif

// What reaches the stop requests, and from where.
enum class Request {
  kWake,
#ifndef _WIN32
  kInterruptToProcess,
  kTerminateToProcess,
  kHangUpToProcess,
  kInterruptToSignalThread,  // a thread that has every signal unblocked takes it
#endif
};

struct RequestCase {
  const char* name;
  std::vector<Request> beforeWait;   // sent, in this order, before the first Wait
  std::vector<Request> duringWait;   // sent from a worker while the first Wait runs
  std::chrono::nanoseconds timeout;  // of every Wait but the last
  std::vector<Event> expected;       // the Waits' results; one more Wait then times out
};

void PrintTo(const RequestCase& c, std::ostream* out) {
  *out << c.name;
}

// A thread with all signals unblocked, as a library's thread may have. It must never be
// ended by a wake-up, and a stop signal that lands on it still reaches the waiting thread.
class SignalThread {
 public:
  // Returns once the thread takes signals, so a stray signal would surely land on it.
  SignalThread()
      : thread_([this] {
#ifndef _WIN32
          sigset_t all;
          sigfillset(&all);
          pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
#endif
          std::unique_lock lock(mutex_);
          taking_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return end_; });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return taking_; });
  }
  ~SignalThread() {
    {
      std::lock_guard lock(mutex_);
      end_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  std::thread::native_handle_type Handle() {
    return thread_.native_handle();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool taking_ = false;
  bool end_ = false;
  std::thread thread_;
};

void Send(Request request, StopRequests& stop, [[maybe_unused]] SignalThread& signalThread) {
  switch (request) {
    case Request::kWake:
      stop.Wake();
      break;
#ifndef _WIN32
    case Request::kInterruptToProcess:
      ASSERT_EQ(kill(getpid(), SIGINT), 0);
      break;
    case Request::kTerminateToProcess:
      ASSERT_EQ(kill(getpid(), SIGTERM), 0);
      break;
    case Request::kHangUpToProcess:
      ASSERT_EQ(kill(getpid(), SIGHUP), 0);
      break;
    case Request::kInterruptToSignalThread:
      ASSERT_EQ(pthread_kill(signalThread.Handle(), SIGINT), 0);
      break;
#endif
  }
}

class StopRequestsCase : public testing::TestWithParam<RequestCase> {};

TEST_P(StopRequestsCase, EachRequestIsReportedOnceAndAtOnce) {
  const RequestCase& c = GetParam();
  StopRequests stop;
  SignalThread signalThread;
  for (Request r : c.beforeWait) Send(r, stop, signalThread);
  std::thread worker([&] {
    // The result is the same whether this lands before the wait or during it; the pause
    // only makes "during" the likely path.
    if (!c.duringWait.empty()) std::this_thread::sleep_for(50ms);
    for (Request r : c.duringWait) Send(r, stop, signalThread);
  });
  const auto start = Clock::now();
  std::vector<Event> got;
  for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(stop.Wait(c.timeout));
  EXPECT_LT(Clock::now() - start, 10s);
  // A signal reaches the process on its own time, so the order of two requests is not fixed.
  std::vector<Event> expected = c.expected;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  worker.join();
  EXPECT_EQ(stop.Wait(20ms), Event::kTimeout);
}

const RequestCase kRequestCases[] = {
    {"WakeFromAWorkerEndsALongWait", {}, {Request::kWake}, 60s, {Event::kWake}},
    {"WakeEndsAWaitWithoutEnd",
     {},
     {Request::kWake},
     std::chrono::nanoseconds::max(),
     {Event::kWake}},
    {"WakeWithNobodyWaitingIsKept", {Request::kWake}, {}, 5s, {Event::kWake}},
    {"ManyWakesBeforeAWaitCountAsOne",
     {Request::kWake, Request::kWake, Request::kWake},
     {},
     5s,
     {Event::kWake}},
#ifndef _WIN32
    // On Windows the only way in is a console event, which would reach every process on the
    // console, the test runner among them.
    {"InterruptDuringAWait", {}, {Request::kInterruptToProcess}, 60s, {Event::kInterrupt}},
    {"TerminateDuringAWait", {}, {Request::kTerminateToProcess}, 60s, {Event::kInterrupt}},
    {"HangUpDuringAWait", {}, {Request::kHangUpToProcess}, 60s, {Event::kInterrupt}},
    {"InterruptBeforeAWaitIsKept", {Request::kInterruptToProcess}, {}, 5s, {Event::kInterrupt}},
    {"InterruptOnAnotherThreadStillEndsTheWait",
     {},
     {Request::kInterruptToSignalThread},
     60s,
     {Event::kInterrupt}},
    {"StopAndWakeBothPendingAreEachReported",
     {Request::kWake, Request::kInterruptToProcess},
     {},
     5s,
     {Event::kInterrupt, Event::kWake}},
#endif
};

INSTANTIATE_TEST_SUITE_P(Requests, StopRequestsCase, testing::ValuesIn(kRequestCases),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarvix::cli
