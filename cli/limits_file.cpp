/*
 * Turns "channel,upper,lower" lines into channel limits, all or nothing: the result holds either
 * the limits or one error and no limits. A file is checked for its type, loaded up to a size cap
 * and handed to ParseLimits, which cuts each line into three fields and reads them with
 * from_chars. The fields are views into the current line, valid only until the next one is read.
 * Parsing stops at the first bad line, whose number goes into the error, after the path when the
 * text came from a file.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "cli/commands.h"

namespace tarvix::cli {
namespace {

constexpr double kLimitRange = 500.0;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // as Windows editors save UTF-8

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The file is read in binary, so getline leaves a '\r' at the back of each line that ends in
  // CRLF.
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
    // The clamp at 2^40 keeps the next multiplication by ten far from overflow, however many
    // digits the exponent has.
    for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t lead = mantissa.find_first_of("123456789");
  if (lead == std::string_view::npos) return 0;
  // "12.3" has its point at 2 and its lead at 0, which gives 1; "0.05" has them at 1 and 3, which
  // gives -2.
  return exponent + (lead < point ? static_cast<long long>(point - lead) - 1
                                  : -static_cast<long long>(lead - point));
}

// A whole field as a number: an optional sign, then what std::from_chars reads.
template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  text = Trim(text);
  // from_chars takes no leading '+', so one is removed here; "+-5" keeps its plus and is refused
  // below.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it cannot use: "1.5" as a channel ends at the point
  // and is refused.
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

bool ParseLimit(std::string_view text, float& out) {
  double value = 0;
  // The negated comparison also refuses "nan", which from_chars accepts and for which every <= is
  // false.
  if (!ParseWhole(text, value) || !(std::fabs(value) <= kLimitRange)) return false;
  out = static_cast<float>(value);
  return true;
}

}  // namespace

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
    const auto fail = [&](const std::string& why) {
      result.limits.clear();
      result.error = "line " + std::to_string(number) + ": " + why;
      return result;
    };
    const auto first = content.find(',');
    const auto second = first == std::string_view::npos ? first : content.find(',', first + 1);
    // Exactly two commas are wanted: "3,1.5,-2" has them at 1 and 5, and a missing or a third one
    // refuses the line.
    if (second == std::string_view::npos ||
        content.find(',', second + 1) != std::string_view::npos) {
      return fail("expected channel,upper,lower");
    }
    ChannelLimits limits{};
    if (!ParseWhole(content.substr(0, first), limits.channel) || limits.channel < 1 ||
        limits.channel > kChannelCount) {
      return fail("channel must be 1 to 60");
    }
    if (!ParseLimit(content.substr(first + 1, second - first - 1), limits.upper) ||
        !ParseLimit(content.substr(second + 1), limits.lower)) {
      return fail("limits must be numbers from -500 to 500");
    }
    // Both are floats by now, so limits that differ only beyond float precision count as equal,
    // and equal limits pass.
    if (limits.upper < limits.lower) return fail("the upper limit is below the lower one");
    int& named = lineOfChannel[static_cast<std::size_t>(limits.channel)];
    if (named != 0) {
      return fail("channel " + std::to_string(limits.channel) + " is named again (first on line " +
                  std::to_string(named) + ")");
    }
    named = number;
    result.limits.push_back(limits);
  }
  // A text of nothing but blank lines and comments ends here with no limits and no error.
  return result;
}

LimitsParse ReadLimitsFile(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    return LimitsParse{{}, "cannot read " + path + ": " + why};
  };
  // A device or a pipe could be read without end, or block for ever: only a plain file will do.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return refuse(error.message());
  if (!std::filesystem::is_regular_file(status)) return refuse("not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return refuse(std::strerror(errno));
  // One byte more than the cap is asked for, so a file over the cap shows itself without being
  // read to its end.
  std::string text(kLimitsFileCap + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the stream's eof and fail marks but not bad; gcount then
  // tells how much of the buffer is text.
  if (file.bad()) return refuse("read error");
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLimitsFileCap) {
    return refuse("larger than " + std::to_string(kLimitsFileCap >> 20) + " MiB");
  }
  LimitsParse parsed = ParseLimits(text);
  if (!parsed.error.empty()) parsed.error = path + ": " + parsed.error;
  return parsed;
}

}  // namespace tarvix::cli
