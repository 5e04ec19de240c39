#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "cli/commands.h"

namespace tarvix::cli {
namespace {

constexpr float kLimitRange = 500.0f;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  text = Trim(text);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

LimitsParse ParseLimits(const std::string& text) {
  LimitsParse result;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      result.limits.clear();
      result.error = "line " + std::to_string(number) + ": " + why;
      return result;
    };
    const auto first = content.find(',');
    const auto second = first == std::string_view::npos ? first : content.find(',', first + 1);
    if (second == std::string_view::npos ||
        content.find(',', second + 1) != std::string_view::npos) {
      return fail("expected channel,upper,lower");
    }
    ChannelLimits limits{};
    if (!ParseWhole(content.substr(0, first), limits.channel) || limits.channel < 1 ||
        limits.channel > kChannelCount) {
      return fail("channel must be 1 to 60");
    }
    if (!ParseWhole(content.substr(first + 1, second - first - 1), limits.upper) ||
        !ParseWhole(content.substr(second + 1), limits.lower) ||
        !(std::fabs(limits.upper) <= kLimitRange) || !(std::fabs(limits.lower) <= kLimitRange)) {
      return fail("limits must be numbers from -500 to 500");
    }
    result.limits.push_back(limits);
  }
  return result;
}

LimitsParse ReadLimitsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {{}, "cannot read " + path + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << file.rdbuf();
  LimitsParse parsed = ParseLimits(text.str());
  if (!parsed.error.empty()) parsed.error = path + ": " + parsed.error;
  return parsed;
}

}  // namespace tarvix::cli
