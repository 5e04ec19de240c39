// What one read fetched from a link, handed out a byte per ReadByte: a reply comes in a few
// reads, not one per byte. Private to the links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvix {

class LinkBuffer {
 public:
  // `fetch(std::span<uint8_t>)` fills the front of the span and returns the count; it is
  // called only when the buffer is empty. Returns 0 or 1.
  template <typename Fetch>
  int Take(uint8_t* byte, Fetch fetch) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = fetch(std::span<uint8_t>(bytes_));
      if (end_ == 0) return 0;
    }
    *byte = bytes_[begin_++];
    return 1;
  }
  std::size_t Size() const { return end_ - begin_; }
  void Clear() { begin_ = end_ = 0; }

 private:
  std::array<uint8_t, 512> bytes_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tarvix
