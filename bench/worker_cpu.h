// CPU time of single threads, so the simulator's own work never counts against Tarvix.
#pragma once

#include <pthread.h>

#include <chrono>
#include <thread>

namespace tarvix::bench {

std::chrono::nanoseconds ThreadCpuTime(pthread_t thread);
std::chrono::nanoseconds CurrentThreadCpuTime();

}  // namespace tarvix::bench
