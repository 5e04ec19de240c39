/*
 * Maps each way an exchange can end to a fixed English phrase; the views refer to string literals,
 * so callers may keep them without owning anything.
 */
#include "hub/outcome.h"

namespace tarvix {

std::string_view DescribeOutcome(Outcome outcome) {
  switch (outcome) {
    case Outcome::kGood:
      return "good";
    case Outcome::kTimeout:
      return "time-out: the hub did not answer in time";
    case Outcome::kCrcError:
      return "CRC error: the reply was corrupted";
    case Outcome::kException:
      return "exception: the hub refused the request";
    case Outcome::kBadFunction:
      return "bad reply: unexpected function code";
    case Outcome::kNoChannel:
      return "bad reply: no channel in it";
    case Outcome::kBadEcho:
      return "bad reply: not the echo of the command";
    case Outcome::kWrongAddress:
      return "wrong address: the reply came from another hub";
    case Outcome::kNotSent:
      return "not sent: the port is not connected or the write failed";
    case Outcome::kNotConnected:
      return "not sent: not connected";
    case Outcome::kOutOfRange:
      return "not sent: out of range";
  }
  // Reached only by a value that matches no enumerator. With no default label above, compilers can
  // warn when a new Outcome has no phrase.
  return "unknown";
}

}  // namespace tarvix
