#include "publish/broker_flags.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvix::publish {

std::string BrokerFlagsProblem(const BrokerFlags& flags) {
  if (flags.broker.empty()) {
    if (!flags.topic.empty() || !flags.user.empty() || !flags.caFile.empty()) {
      return "--topic, --mqtt-user and --mqtt-ca need --mqtt";
    }
    return {};
  }
  std::string error;
  if (!ParseBroker(flags.broker, error)) return "--mqtt: " + error;
  if (const std::string problem = flags.topic.empty() ? "" : PrefixProblem(flags.topic);
      !problem.empty()) {
    return "--topic: a topic prefix " + problem;
  }
  if (!Publisher::Available()) return "--mqtt: publishing is not available in this build";
  if (!flags.caFile.empty()) {
    if (!Publisher::TlsAvailable()) return "--mqtt-ca: TLS is not available in this build";
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(flags.caFile, ignored)) {
      return "--mqtt-ca: no such file: " + flags.caFile;
    }
  }
  return {};
}

PublisherOptions PublisherOptionsFor(const BrokerFlags& flags, int busAddress) {
  PublisherOptions options;
  std::string ignored;
  options.broker = ParseBroker(flags.broker, ignored).value_or(BrokerAddress{});
  options.prefix = flags.topic.empty() ? DefaultTopicPrefix(busAddress) : flags.topic;
  options.user = flags.user;
  if (!flags.user.empty()) {
    if (const char* password = std::getenv(kPasswordVariable)) options.password = password;
  }
  options.caFile = flags.caFile;
  return options;
}

}  // namespace tarvix::publish
