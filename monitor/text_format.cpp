/*
 * Turns doubles into fixed-point text with std::to_chars, which never consults the locale; the
 * public functions all end in AppendFixed.
 */
#include "monitor/text_format.h"

#include <charconv>
#include <cmath>

namespace tarvix {
namespace {

void AppendFixed(std::string& out, double value, int decimals) {
  // Spelled out here because to_chars may write a NaN differently between libraries, such as
  // "nan(ind)".
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error == std::errc{}) {
    // to_chars writes no terminating NUL, so `end` alone bounds the text: 2.5 with 3 decimals
    // appends "2.500".
    out.append(buffer, end);
  } else {
    out += "inf";  // only a value beyond 10^57 fails to fit, and floats stop at 3.4e38
  }
}

}  // namespace

void AppendFixed6(std::string& out, double value) {
  AppendFixed(out, value, 6);
}

std::string FormatFixed6(double value) {
  std::string text;
  AppendFixed6(text, value);
  return text;
}

std::string FormatFixed3(double value) {
  return FormatFixed(value, 3);
}

std::string FormatFixed(double value, int decimals) {
  std::string text;
  AppendFixed(text, value, decimals);
  return text;
}

}  // namespace tarvix
