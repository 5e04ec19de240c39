// Publishing to an MQTT broker from the tool: the flags of `publish` and `record --mqtt`, the
// broker's part of the progress lines, and the `publish` command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "publish/broker_flags.h"
#include "publish/publisher.h"

namespace tarvix::cli {

// The flags of `publish` and `record --mqtt`, checked and turned into options as the window's.
using MqttFlags = publish::BrokerFlags;

// The broker's state for a progress line: a note when it changed since the last call (a new
// attempt that failed again counts), and the counts for the line rewritten in place.
class BrokerProgress {
 public:
  std::optional<std::string> News(const publish::PublisherStatus& status);
  static std::string Counts(const publish::PublisherStatus& status);

 private:
  publish::BrokerState state_ = publish::BrokerState::kConnecting;
  uint64_t attempts_ = 0;
  std::string reason_;
};

struct PublishFlags {
  std::optional<long long> polls;  // --rows: stop after this many polls
  std::optional<double> seconds;
};
// Polls and publishes every poll, without a record file, until the polls or the time asked for
// are done or a stop comes. 1 when not one poll was good.
int RunPublish(const HubFlags& flags, StopRequests& stop, const MqttFlags& mqtt,
               const PublishFlags& run);

}  // namespace tarvix::cli
