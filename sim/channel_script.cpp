// Scripted readings: their text form and where a script stands at a moment.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "sim/internal.h"

namespace tarvix::sim {
namespace {

// ParseChannelScript refuses the step after the 64th, which also bounds the walk CountsAt makes
// for each reading.
constexpr std::size_t kMaxSteps = 64;
constexpr long long kMaxStepMs = 3600000;

// Accepts only text that is a number from end to end. from_chars skips no spaces and takes no plus
// sign, so "+5", " 5" and "5x" fail, as does a value too large for T.
template <typename T>
bool ParseWhole(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), out);
  return status == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Each step is a ramp from the counts before it to its own, and the script repeats, so the first
// step starts from the last one's counts. With "0/1000,500/1000" the period is 2000: 250 ms gives
// 375, on the way from 500 down to 0, and 1500 ms gives 250.
int32_t ChannelScript::CountsAt(std::chrono::milliseconds since) const {
  if (steps.empty()) return 0;
  long long period = 0;
  for (const ScriptStep& step : steps) period += step.duration.count();
  // Steps that all last 0 ms leave nothing to divide by.
  if (period == 0) return steps.back().counts;
  long long at = since.count() % period;
  int32_t from = steps.back().counts;
  for (const ScriptStep& step : steps) {
    const long long length = step.duration.count();
    if (at < length) {
      const double part = static_cast<double>(at) / static_cast<double>(length);
      return static_cast<int32_t>(std::lround(from + part * (step.counts - from)));
    }
    at -= length;
    // A step of 0 ms never holds `at`, so it only moves the ramp's start: a jump.
    from = step.counts;
  }
  return steps.back().counts;
}

std::optional<ChannelScript> ParseChannelScript(std::string_view text, std::string* error) {
  const auto fail = [&](const std::string& why) -> std::optional<ChannelScript> {
    if (error) *error = "script '" + std::string(text) + "': " + why;
    return std::nullopt;
  };
  ChannelScript script;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail("expected CH:COUNTS/MS,...");
  if (!ParseWhole(text.substr(0, colon), script.channel) || script.channel < 1 ||
      script.channel > kChannelCount) {
    return fail("the channel must be 1 to 60");
  }
  std::string_view steps = text.substr(colon + 1);
  // The noise must be cut off before the loop, or it would be read as part of the last step's
  // time.
  if (const std::size_t tilde = steps.find('~'); tilde != std::string_view::npos) {
    if (!ParseWhole(steps.substr(tilde + 1), script.noise) || script.noise < 0 ||
        script.noise > kMaxMagnitude) {
      return fail("the noise must be 0 to 16777215 counts");
    }
    steps = steps.substr(0, tilde);
  }
  // `<=` lets a trailing comma yield one more, empty step, which is refused for having no slash.
  for (std::size_t start = 0; start <= steps.size();) {
    const std::size_t comma = std::min(steps.find(',', start), steps.size());
    const std::string_view step = steps.substr(start, comma - start);
    start = comma + 1;
    const std::size_t slash = step.find('/');
    ScriptStep parsed;
    long long ms = 0;
    if (slash == std::string_view::npos || !ParseWhole(step.substr(0, slash), parsed.counts) ||
        !ParseWhole(step.substr(slash + 1), ms)) {
      return fail("each step is COUNTS/MS");
    }
    if (parsed.counts < -kMaxMagnitude || parsed.counts > kMaxMagnitude) {
      return fail("counts must lie within +-16777215");
    }
    if (ms < 0 || ms > kMaxStepMs) return fail("a step lasts 0 to 3600000 ms");
    parsed.duration = std::chrono::milliseconds(ms);
    script.steps.push_back(parsed);
    if (script.steps.size() > kMaxSteps) return fail("at most 64 steps");
  }
  return script;
}

}  // namespace tarvix::sim
