// A program's flags that point it at a broker, as an operator gives them: the command-line
// tool's --mqtt, --topic, --mqtt-user and --mqtt-ca, the window's same flags and its kept
// setting. One check and one way to options for all of them.
#pragma once

#include <string>

#include "publish/publisher.h"

namespace tarvix::publish {

struct BrokerFlags {
  std::string broker;  // HOST[:PORT]; empty: no publishing
  std::string topic;   // empty: the default prefix for the hub's address
  std::string user;    // empty: no login
  std::string caFile;  // empty: plain TCP
  bool operator==(const BrokerFlags&) const = default;
};

// The password comes from the environment, never from a command line that every user of the
// machine can read, nor from a file the program writes.
inline constexpr const char* kPasswordVariable = "TARVIX_MQTT_PASSWORD";

// Empty when the flags can be used; otherwise what is wrong, naming the flag ("--mqtt: the
// broker's port must be 1 to 65535: \"h:0\""). Checks the address, the prefix, that the others
// come with a broker, and that this build can publish (over TLS when a CA is given).
std::string BrokerFlagsProblem(const BrokerFlags& flags);

// The publisher's options for flags that BrokerFlagsProblem passed, the password read from
// kPasswordVariable when a user is given.
PublisherOptions PublisherOptionsFor(const BrokerFlags& flags, int busAddress);

}  // namespace tarvix::publish
