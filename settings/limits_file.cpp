#include "settings/limits_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "hub/frames.h"
#include "settings/settings_file.h"

namespace tarvix::settings {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // as Windows editors save UTF-8

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The power of ten of the leading digit of a well-formed decimal number ("0.002e-3" gives
// -6); only the sign of the answer matters, so a huge exponent is clamped.
long long LeadingPowerOfTen(std::string_view number) {
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  long long exponent = 0;
  if (e < number.size()) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t lead = mantissa.find_first_of("123456789");
  if (lead == std::string_view::npos) return 0;
  return exponent + (lead < point ? static_cast<long long>(point - lead) - 1
                                  : -static_cast<long long>(lead - point));
}

// A whole field as a number: an optional sign, then what std::from_chars reads.
template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  text = Trim(text);
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (end != text.data() + text.size()) return false;
  if constexpr (std::is_floating_point_v<T>) {
    // Too small for a double: it reads as zero, which is in range.
    if (error == std::errc::result_out_of_range && LeadingPowerOfTen(text) < 0) {
      out = text.front() == '-' ? -0.0 : 0.0;
      return true;
    }
  }
  return error == std::errc{};
}

bool ValidChannel(int channel) {
  return channel >= 1 && channel <= kChannelCount;
}

bool ValidLimit(double limit) {
  return std::fabs(limit) <= kLimitRange;  // false for NaN too
}

constexpr std::string_view kBadChannel = "channel must be 1 to 60";

}  // namespace

std::optional<float> ParseLimitText(std::string_view text) {
  double value = 0;
  if (!ParseWhole(text, value) || !ValidLimit(value)) return std::nullopt;
  return static_cast<float>(value);
}

std::string LimitText(float limit) {
  char text[32];
  const auto shortest = std::to_chars(text, text + sizeof text, limit);
  const std::optional<float> back = ParseLimitText({text, shortest.ptr});
  if (back && std::bit_cast<uint32_t>(*back) == std::bit_cast<uint32_t>(limit)) {
    return {text, shortest.ptr};
  }
  // The reader takes a double and narrows it, so the float's shortest text is rounded twice; for
  // two floats of the range (+-7.038531e-26) that lands on a neighbour. The double's text is exact.
  const auto exact = std::to_chars(text, text + sizeof text, static_cast<double>(limit));
  return {text, exact.ptr};
}

std::string LimitsProblem(const ChannelLimits& limits) {
  if (!ValidChannel(limits.channel)) return std::string(kBadChannel);
  if (!ValidLimit(limits.upper) || !ValidLimit(limits.lower)) return std::string(kBadLimits);
  if (limits.upper < limits.lower) return "the upper limit is below the lower one";
  return {};
}

LimitsParse ParseLimits(const std::string& text) {
  LimitsParse result;
  std::istringstream lines(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size())
                                                            : text);
  std::array<int, kChannelCount + 1> lineOfChannel{};  // 0: not named yet
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // '#' starts a comment wherever it stands: no field of a line holds one.
    const std::string_view content = Trim(std::string_view(line).substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto fail = [&](LimitsLineProblem problem, const std::string& why, int channel = 0,
                          int firstLine = 0) {
      result.limits.clear();
      result.error = "line " + std::to_string(number) + ": " + why;
      result.fault = LimitsLineFault{problem, number, channel, firstLine};
      return result;
    };
    const auto first = content.find(',');
    const auto second = first == std::string_view::npos ? first : content.find(',', first + 1);
    if (second == std::string_view::npos ||
        content.find(',', second + 1) != std::string_view::npos) {
      return fail(LimitsLineProblem::kFields, "expected channel,upper,lower");
    }
    ChannelLimits limits{};
    if (!ParseWhole(content.substr(0, first), limits.channel) || !ValidChannel(limits.channel)) {
      return fail(LimitsLineProblem::kChannel, std::string(kBadChannel));
    }
    const std::optional<float> upper =
        ParseLimitText(content.substr(first + 1, second - first - 1));
    const std::optional<float> lower = ParseLimitText(content.substr(second + 1));
    if (!upper || !lower) return fail(LimitsLineProblem::kLimits, std::string(kBadLimits));
    limits.upper = *upper;
    limits.lower = *lower;
    // The channel and both limits are good by now: only their order is left.
    if (const std::string why = LimitsProblem(limits); !why.empty()) {
      return fail(LimitsLineProblem::kUpperBelowLower, why);
    }
    int& named = lineOfChannel[static_cast<std::size_t>(limits.channel)];
    if (named != 0) {
      return fail(LimitsLineProblem::kChannelAgain,
                  "channel " + std::to_string(limits.channel) + " is named again (first on line " +
                      std::to_string(named) + ")",
                  limits.channel, named);
    }
    named = number;
    result.limits.push_back(limits);
  }
  return result;
}

LimitsParse ReadLimitsFile(const std::filesystem::path& path) {
  const auto refuse = [&](const std::string& why) {
    return LimitsParse{{}, "cannot read " + PathText(path) + ": " + why, std::nullopt};
  };
  // A device or a pipe could be read without end, or block for ever: only a plain file will do.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return refuse(error.message());
  if (!std::filesystem::is_regular_file(status)) return refuse("not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return refuse(std::strerror(errno));
  std::string text(kLimitsFileCap + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) return refuse("read error");
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLimitsFileCap) {
    return refuse("larger than " + std::to_string(kLimitsFileCap >> 20) + " MiB");
  }
  LimitsParse parsed = ParseLimits(text);
  if (!parsed.error.empty()) parsed.error = PathText(path) + ": " + parsed.error;
  return parsed;
}

std::string FormatLimits(const std::vector<ChannelLimits>& limits) {
  std::string text = "# channel,upper,lower\n";
  for (const ChannelLimits& l : limits) {
    text += std::to_string(l.channel) + ',' + LimitText(l.upper) + ',' + LimitText(l.lower) + '\n';
  }
  return text;
}

std::string WriteLimitsFile(const std::filesystem::path& path,
                            const std::vector<ChannelLimits>& limits) {
  std::array<bool, kChannelCount + 1> named{};
  for (const ChannelLimits& l : limits) {
    std::string why = LimitsProblem(l);
    if (why.empty() && named[static_cast<std::size_t>(l.channel)]) why = "named twice";
    if (!why.empty()) {
      return "limits not saved: channel " + std::to_string(l.channel) + ": " + why;
    }
    named[static_cast<std::size_t>(l.channel)] = true;
  }
  return WriteWholeFile(path, FormatLimits(limits));
}

}  // namespace tarvix::settings
