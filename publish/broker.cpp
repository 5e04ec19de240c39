#include "publish/broker.h"

#include <cctype>
#include <charconv>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tarvix::publish {
namespace {

// Letters, digits, dots, hyphens and underscores: what a host name or an IPv4 address holds.
bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
      return false;
    }
  }
  return host.front() != '-' && host.front() != '.';
}

bool IsIpv6(const std::string& host) {
  if (host.find(':') == std::string::npos) return false;
  for (const char c : host) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<BrokerAddress> ParseBroker(const std::string& text, std::string& error) {
  BrokerAddress address;
  std::string rest;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) {
      error = "no closing ] in broker address \"" + text + "\"";
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!IsIpv6(address.host)) {
      error = "not an IPv6 address in brackets: \"" + text + "\"";
      return std::nullopt;
    }
  } else {
    const auto colon = text.find(':');
    address.host = text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
    if (!IsHostName(address.host)) {
      error = "not a host name or address: \"" + address.host + "\"";
      return std::nullopt;
    }
  }
  if (!rest.empty()) {
    const char* first = rest.data() + 1;
    const char* last = rest.data() + rest.size();
    int port = 0;
    const auto [end, ec] = std::from_chars(first, last, port);
    if (rest.front() != ':' || first == last || ec != std::errc() || end != last || port < 1 ||
        port > 65535) {
      error = "the broker's port must be 1 to 65535: \"" + text + "\"";
      return std::nullopt;
    }
    address.port = port;
  }
  return address;
}

std::string DefaultTopicPrefix(int busAddress) {
  char name[256] = {};
#ifdef _WIN32
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) name[0] = '\0';
#else
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
#endif
  std::string host = name[0] != '\0' ? name : "station";
  // A host name may not carry a topic's wildcards, yet be safe against an odd one.
  for (char& c : host) {
    if (c == '+' || c == '#' || c == '/') c = '_';
  }
  return "tarvix/" + host + "-" + std::to_string(busAddress);
}

bool IsPublishablePrefix(const std::string& prefix) {
  if (prefix.empty() || prefix.size() > 60000) return false;
  return prefix.find_first_of(std::string("+#\0", 3)) == std::string::npos;
}

}  // namespace tarvix::publish
