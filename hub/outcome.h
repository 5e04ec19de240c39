// How an exchange with the hub ended: one set for the poll, the zero and the settings writes,
// so every caller can count, print and show them alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvix {

enum class Outcome {
  kGood,
  kTimeout,       // no reply, or one that stopped short, within its budget
  kCrcError,      // a reply whose CRC does not match
  kException,     // a Modbus exception reply
  kBadFunction,   // a reply with another function code
  kNoChannel,     // a read-all reply of byte count 0 to 3: not one channel in it
  kBadEcho,       // a zero echo that is not the echo of the frame sent
  kWrongAddress,  // a whole, well-formed reply from another address: another hub answered
  kNotSent,       // no open port, or the write failed
  kNotConnected,  // refused: no connect has succeeded yet
  kOutOfRange,    // refused: a channel or address outside its range
};

// English, for the command-line tool and the wire trace.
std::string_view DescribeOutcome(Outcome outcome);

// How many exchanges ended which way. `Counter` is uint64_t, or std::atomic<uint64_t> where
// other threads read the counts while they grow.
template <typename Counter>
struct OutcomeCounts {
  Counter good{0};
  Counter timeouts{0};
  Counter crcErrors{0};
  Counter otherFailures{0};  // exception, bad reply, not sent

  uint64_t Total() const { return good + timeouts + crcErrors + otherFailures; }
  void Count(Outcome outcome) {
    switch (outcome) {
      case Outcome::kGood:
        ++good;
        break;
      case Outcome::kTimeout:
        ++timeouts;
        break;
      case Outcome::kCrcError:
        ++crcErrors;
        break;
      default:
        ++otherFailures;
        break;
    }
  }
};

}  // namespace tarvix
