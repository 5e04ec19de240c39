// tarvix-cli spc: the capability figures of one channel over the parts of a parts file.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "gauge/parts_file.h"
#include "gauge/spc.h"
#include "monitor/text_format.h"

namespace tarvix::cli {

// Limits are optional: a failed read of the limits or parts file ends the command with kExitUsage,
// whereas a channel without limits only costs a note on stderr. flags.channel counts from 1 and
// must be a channel that each part holds, since it is used as an index without a check.
int RunSpc(const SpcFlags& flags) {
  std::optional<gauge::Tolerance> limits;
  if (!flags.limitsFile.empty()) {
    const LimitsParse parsed = ReadLimitsFile(flags.limitsFile);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "tarvix-cli: %s\n", parsed.error.c_str());
      return kExitUsage;
    }
    // The loop runs to the end, so the last row with limits for the channel wins: rows of 5/-5,
    // 3/-3 and 0/0 leave 3/-3, as the 0/0 row is skipped and clears nothing.
    for (const ChannelLimits& l : parsed.limits) {
      // Both 0 is a channel without limits, as in the limit boxes.
      if (l.channel == flags.channel && !(l.upper == 0 && l.lower == 0)) {
        limits = gauge::ToleranceOf(l.upper, l.lower);
      }
    }
  }
  const gauge::PartsRead read = gauge::ReadPartsFile(flags.partsFile);
  if (!read.error.empty()) {
    std::fprintf(stderr, "tarvix-cli: %s\n", read.error.c_str());
    return kExitUsage;
  }
  // Values stay in file order but close up over gaps: if part 2 of three has none, the values of
  // parts 1 and 3 become neighbours.
  std::vector<double> values;
  for (const gauge::Part& part : read.parts) {
    const auto& value = part.channels[static_cast<std::size_t>(flags.channel - 1)].value;
    if (value) values.push_back(*value);
  }
  if (const std::size_t left = read.parts.size() - values.size(); left > 0) {
    std::fprintf(stderr, "tarvix-cli: %zu of %zu parts have no value for channel %d; left out\n",
                 left, read.parts.size(), flags.channel);
  }
  const gauge::SpcFigures f = gauge::ComputeSpc(values, flags.subgroup, limits);

  std::string out =
      "parts " + std::to_string(f.parts) + "\nsubgroups " + std::to_string(f.subgroups) + "\n";
  const std::pair<const char*, const std::optional<double>&> figures[] = {
      {"xbarbar", f.xbarbar},
      {"rbar", f.rbar},
      {"ucl_x", f.uclX},
      {"lcl_x", f.lclX},
      {"ucl_r", f.uclR},
      {"lcl_r", f.lclR},
      {"sigma_within", f.sigmaWithin},
      {"s", f.s},
      {"cp", f.cp},
      {"cpk", f.cpk},
      {"pp", f.pp},
      {"ppk", f.ppk}};
  for (const auto& [name, value] : figures) {
    out += name;
    out += ' ';
    // A figure without a value still gets its line, as "cpk -", so the output keeps the same lines
    // in the same order.
    out += value ? FormatFixed6(*value) : "-";
    out += '\n';
  }
  // Tested before preliminary so that zero subgroups gives one note, not two.
  if (f.subgroups == 0) {
    std::fprintf(stderr, "tarvix-cli: fewer parts than one subgroup of %d\n", flags.subgroup);
  } else if (f.preliminary) {
    std::fprintf(stderr, "tarvix-cli: preliminary: %d subgroups, fewer than %d\n", f.subgroups,
                 gauge::kSettledSubgroups);
  }
  if (!limits)
    std::fprintf(stderr, "tarvix-cli: channel %d has no limits: no capability\n", flags.channel);
  for (std::size_t i = 0; i < f.points.size(); ++i) {
    const auto& point = f.points[i];
    if (point.meanBeyond) {
      std::fprintf(stderr, "tarvix-cli: subgroup %zu: the mean lies beyond its control limits\n",
                   i + 1);
    }
    if (point.rangeBeyond) {
      std::fprintf(stderr, "tarvix-cli: subgroup %zu: the range lies beyond its control limits\n",
                   i + 1);
    }
  }
  std::fputs(out.c_str(), stdout);
  return WroteStandardOutput("the figures") ? kExitOk : kExitOutput;
}

}  // namespace tarvix::cli
