/*
 * Checks an operator's broker flags and turns them into publisher options. The check returns the
 * first problem it meets, going from the flags themselves to what the build offers and last to the
 * CA file on disk. The conversion parses the address again and drops the parse error, so it relies
 * on the check having passed.
 */
#include "publish/broker_flags.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tarvix::publish {
namespace {

// The CA's certificates are read as PEM only: a DER file or a key alone is never taken.
bool HoldsPemCertificate(const std::string& path) {
  constexpr std::uintmax_t kMaxBytes = 4 << 20;  // far beyond a system's whole CA bundle
  std::error_code error;
  // When the size cannot be read, file_size gives the largest uintmax_t, so the bound of 4194304
  // bytes applies; a file that will not open leaves gcount at 0 and the text empty.
  std::string text(std::min(std::filesystem::file_size(path, error), kMaxBytes), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.find("-----BEGIN CERTIFICATE-----") != std::string::npos ||
         text.find("-----BEGIN TRUSTED CERTIFICATE-----") != std::string::npos;
}

}  // namespace

std::string BrokerFlagsProblem(const BrokerFlags& flags) {
  if (flags.broker.empty()) {
    // Without a broker these flags would have no effect, so a lone --topic is refused, while no
    // flags at all pass.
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
    // The library loads the file only when it connects, and then fails every connect alike.
    if (!HoldsPemCertificate(flags.caFile)) {
      return "--mqtt-ca: " + flags.caFile + " holds no certificate in PEM form";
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
    // An unset variable gives null, which must not be assigned to a std::string; the password then
    // keeps its empty default.
    if (const char* password = std::getenv(kPasswordVariable)) options.password = password;
  }
  options.caFile = flags.caFile;
  return options;
}

}  // namespace tarvix::publish
