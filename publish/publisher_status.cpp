/*
 * Builds one line of operator text from a publisher status, such as "broker away (connection
 * refused), sent 12, dropped 3". The parenthesis is left out when the reason is empty; both counts
 * are shown even at zero.
 */
#include "publish/publisher.h"

namespace tarvix::publish {

std::string DescribeStatus(const PublisherStatus& status) {
  std::string text = "broker ";
  switch (status.state) {
    case BrokerState::kConnecting:
      text += "connecting";
      break;
    case BrokerState::kOnline:
      text += "online";
      break;
    case BrokerState::kAway:
      text += "away";
      break;
    case BrokerState::kStopped:
      text += "stopped";
      break;
  }
  if (!status.reason.empty()) text += " (" + status.reason + ")";
  text += ", sent " + std::to_string(status.sent) + ", dropped " + std::to_string(status.dropped);
  return text;
}

}  // namespace tarvix::publish
