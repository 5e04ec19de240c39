// The median of a record's poll cycle times in bounded memory, however long it runs: a
// histogram of logarithmic bins, each 0.1 % wide, from 1 microsecond to 1000 seconds. The
// median it gives lies within 0.05 % of the true median of the times added (times outside
// that range count as its nearest end). Not thread-safe: the owner keeps it under its lock.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvix::cli {

class CycleMedian {
 public:
  CycleMedian();

  void Add(double ms);
  uint64_t Count() const { return count_; }
  // The time of rank Count() / 2 among the times added, as they would sort; 0 when none.
  double MedianMs() const;

 private:
  std::vector<uint64_t> bins_;
  uint64_t count_ = 0;
};

}  // namespace tarvix::cli
