/*
 * Reads the CPU clock of a given thread or of the calling one, in nanoseconds.
 */
#include "worker_cpu.h"

#include <time.h>

namespace tarvix::bench {
namespace {

std::chrono::nanoseconds Read(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds ThreadCpuTime(pthread_t thread) {
  clockid_t clock;
  // Zero stands for failure too, so it need not mean an idle thread.
  if (pthread_getcpuclockid(thread, &clock) != 0) return {};
  return Read(clock);
}

std::chrono::nanoseconds CurrentThreadCpuTime() {
  return Read(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace tarvix::bench
