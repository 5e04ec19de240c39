// Where the readings go: a broker's address as an operator gives it, and the topics under
// one prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvix::publish {

inline constexpr int kDefaultBrokerPort = 1883;

struct BrokerAddress {
  std::string host;  // a host name, an IPv4 address or an IPv6 address without its brackets
  int port = kDefaultBrokerPort;
};

// "HOST", "HOST:PORT", "[IPv6]" or "[IPv6]:PORT". Empty, with `error` set, when the text names
// no host or a port outside 1 to 65535.
std::optional<BrokerAddress> ParseBroker(const std::string& text, std::string& error);

// "tarvix/<host name>-<bus address>": one station's topics apart from every other's.
std::string DefaultTopicPrefix(int busAddress);

// The topics under `prefix`.
inline std::string StatusTopic(const std::string& prefix) {
  return prefix + "/status";
}
inline std::string PollTopic(const std::string& prefix) {
  return prefix + "/poll";
}
inline std::string PartTopic(const std::string& prefix) {
  return prefix + "/part";
}

// Why the broker would refuse to publish under `prefix` (empty, too long, with MQTT wildcards
// or a NUL, not UTF-8), as words after "a topic prefix"; empty when it would not.
std::string PrefixProblem(const std::string& prefix);

}  // namespace tarvix::publish
