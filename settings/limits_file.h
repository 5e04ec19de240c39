// The limits file, one format for `tarvix-cli record --limits` and the window's limits table:
// one "channel,upper,lower" line per channel (1 to 60, limits from -500 to 500 in any decimal
// form, the upper not below the lower, each channel once); '#' starts a comment that runs to
// the end of its line, blank lines are skipped, and so is a UTF-8 byte-order mark at the start.
// Only a regular file up to kLimitsFileCap bytes is read. Caller's thread.
//
// Failures are values: a file that is refused gives no limits at all and a message that names
// the file and, for a bad line, its number. Whatever the reader accepts, the writer saves so
// that it reads back the same, float for float.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::settings {

inline constexpr double kLimitRange = 500.0;
inline constexpr std::size_t kLimitsFileCap = std::size_t{1} << 20;

// Both limits 0 mean that the channel has none.
struct ChannelLimits {
  int channel;
  float upper;
  float lower;
  bool operator==(const ChannelLimits&) const = default;
};

// What is wrong with the line a file was refused for, so that a window can say it in its own
// language.
enum class LimitsLineProblem { kFields, kChannel, kLimits, kUpperBelowLower, kChannelAgain };
struct LimitsLineFault {
  LimitsLineProblem problem;
  int line;       // 1 for the first
  int channel;    // kChannelAgain: the channel named again
  int firstLine;  // kChannelAgain: where it was named first
};

struct LimitsParse {
  std::vector<ChannelLimits> limits;
  std::string error;                     // names the line; empty when the file is good
  std::optional<LimitsLineFault> fault;  // a refused line; none for a file that was not read
};

LimitsParse ParseLimits(const std::string& text);
LimitsParse ReadLimitsFile(const std::filesystem::path& path);

// The reader's words for a limit that is no number in range; the settings file uses them too.
inline constexpr std::string_view kBadLimits = "limits must be numbers from -500 to 500";

// One limit as the file writes it: an optional sign, then a decimal number from -500 to 500.
// nullopt otherwise.
std::optional<float> ParseLimitText(std::string_view text);
// The shortest text that ParseLimitText reads back as exactly `limit`.
std::string LimitText(float limit);
// Why these limits cannot stand in a file, or empty: the reader's checks of one line (the
// channel, both limits in range, the upper not below the lower), in its words.
std::string LimitsProblem(const ChannelLimits& limits);

// The file's text for `limits`, in their order, under a comment that names the fields.
std::string FormatLimits(const std::vector<ChannelLimits>& limits);
// Saves `limits` as a file that the reader reads back the same, replacing `path` whole (see
// WriteWholeFile). Limits the reader would refuse are not saved; the error names their channel.
// The error, or empty on success.
std::string WriteLimitsFile(const std::filesystem::path& path,
                            const std::vector<ChannelLimits>& limits);

}  // namespace tarvix::settings
