#include "publish/broker.h"

#include <cctype>
#include <charconv>
#include <string_view>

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
    // Its colons would be taken for the port's; a name or IPv4 address has one at most.
    if (text.find(':') != text.rfind(':') && IsIpv6(text)) {
      error = "an IPv6 address goes in brackets: \"[" + text + "]\" or \"[" + text + "]:1883\"";
      return std::nullopt;
    }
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

namespace {

enum class TextProblem { kNone, kNotUtf8, kRefusedCharacter };

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF. Beyond that, the MQTT client library refuses in a topic the control
// characters and the noncharacters (U+FDD0 to U+FDEF, U+xFFFE and U+xFFFF).
TextProblem CheckUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return TextProblem::kNotUtf8;
    }
    if (lead >= 0xF5 || i + length > text.size()) return TextProblem::kNotUtf8;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return TextProblem::kNotUtf8;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return TextProblem::kNotUtf8;
    }
    if (code <= 0x1F || (code >= 0x7F && code <= 0x9F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
        (code & 0xFFFE) == 0xFFFE) {
      return TextProblem::kRefusedCharacter;
    }
    i += length;
  }
  return TextProblem::kNone;
}

}  // namespace

std::string PrefixProblem(const std::string& prefix) {
  if (prefix.empty()) return "may not be empty";
  if (prefix.size() > 60000) return "may not be longer than 60000 bytes";
  if (prefix.find_first_of("+#") != std::string::npos) return "may not hold + or #";
  if (prefix.find('\0') != std::string::npos) return "may not hold a NUL";
  // The client refuses these for ever: named now, not retried as a broker away.
  switch (CheckUtf8(prefix)) {
    case TextProblem::kNotUtf8:
      return "is not valid UTF-8";
    case TextProblem::kRefusedCharacter:
      return "may not hold a control character or a noncharacter";
    case TextProblem::kNone:
      break;
  }
  return {};
}

}  // namespace tarvix::publish
