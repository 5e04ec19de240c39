#include "dialog/text_number.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>
#include <string>
#include <string_view>

namespace tarvix {
namespace {

bool IsBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// Whether a decimal beyond the double's range ("digits[.digits][e[sign]digits]") lies above
// its largest value rather than below its smallest: the power of ten of the first significant
// digit, plus the exponent, is positive for every such number above and negative below.
bool AboveRange(std::string_view number) {
  const std::size_t mark = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, mark);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // zero: below, should it ever come here
  const long long magnitude = first < point ? static_cast<long long>(point - first)
                                            : -static_cast<long long>(first - point - 1);
  if (mark == std::string_view::npos) return magnitude > 0;
  std::string_view digits = number.substr(mark + 1);
  const bool negativeExponent = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  long long exponent = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{}) {
    return !negativeExponent;  // an exponent past 18 digits outweighs any mantissa
  }
  return magnitude + (negativeExponent ? -exponent : exponent) > 0;
}

}  // namespace

int ReadInt(std::string_view text) {
  std::size_t i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = std::min(limit, magnitude * 10 + (text[i] - '0'));
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

double ReadDouble(std::string_view text) {
  std::size_t i = SkipBlanks(text);
  std::string number;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool anyDigit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    number += text[i];
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      number += text[i];
      anyDigit = true;
    }
  }
  if (!anyDigit) return negative ? -0.0 : 0.0;
  // An exponent counts only with at least one digit: "1e" and "1e+" read as 1.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      exponent += text[j++];
    }
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        exponent += text[j];
      }
      number += exponent;
    }
  }
  // Exactly rounded and the same in every locale. Beyond the double's range the runtime
  // gives HUGE_VAL or 0; from_chars leaves the value alone there and says so.
  double value = 0.0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
      std::errc::result_out_of_range) {
    value = AboveRange(number) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace tarvix
