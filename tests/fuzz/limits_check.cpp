/*
 * Parses text as a limits file and then takes one of two paths. A refusal is checked for its form
 * and ends there. An accepted file has its limits validated, saved, parsed again and compared
 * entry by entry in the same order, and the second save must match the first.
 */
#include "limits_check.h"

#include <bit>
#include <cstdint>

#include "settings/limits_file.h"

namespace tarvix::fuzz {
namespace {

using settings::ChannelLimits;

// Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal and a NaN as unequal to
// itself.
bool SameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool SameLimits(const ChannelLimits& a, const ChannelLimits& b) {
  return a.channel == b.channel && SameBits(a.upper, b.upper) && SameBits(a.lower, b.lower);
}

}  // namespace

std::string CheckLimitsRoundTrip(std::string_view text) {
  const settings::LimitsParse read = settings::ParseLimits(std::string(text));
  if (!read.error.empty()) {
    if (!read.limits.empty()) return "a refused file still gives limits";
    if (!read.error.starts_with("line ")) return "a refusal without its line: " + read.error;
    return {};
  }
  // The reader must not let through limits that LimitsProblem objects to.
  for (const ChannelLimits& limits : read.limits) {
    if (const std::string why = settings::LimitsProblem(limits); !why.empty()) {
      return "accepted channel " + std::to_string(limits.channel) + ": " + why;
    }
  }
  const std::string saved = settings::FormatLimits(read.limits);
  const settings::LimitsParse back = settings::ParseLimits(saved);
  if (!back.error.empty()) return "the saved text is refused: " + back.error;
  // This has to come before the loop, which indexes both lists by the size of the first.
  if (back.limits.size() != read.limits.size()) return "the saved text holds another count";
  for (std::size_t i = 0; i < read.limits.size(); ++i) {
    if (!SameLimits(back.limits[i], read.limits[i])) {
      return "channel " + std::to_string(read.limits[i].channel) + " reads back otherwise";
    }
  }
  if (settings::FormatLimits(back.limits) != saved) return "a second save differs";
  return {};
}

}  // namespace tarvix::fuzz
