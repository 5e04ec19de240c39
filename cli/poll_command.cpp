#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "hub/transactions.h"
#include "monitor/text_format.h"

namespace tarvix::cli {

int RunPoll(const HubFlags& flags) {
  SharedPort link;
  link.port = OpenHubPort(flags);
  if (!link.port) return kExitFailed;
  ChannelTable values;
  for (auto& v : values) v.store(0.0f);
  const PollResult result =
      PollAllChannels(link, static_cast<uint8_t>(flags.address), ScaleFor(flags.precision), values);
  if (result.outcome != Outcome::kGood) {
    std::fprintf(stderr, "tarvix-cli: poll failed: %s\n",
                 std::string(DescribeOutcome(result.outcome)).c_str());
    return kExitFailed;
  }
  std::string out;
  for (int channel = 1; channel <= result.channels; ++channel) {
    out += std::to_string(channel);
    out += ' ';
    AppendFixed6(out, values[static_cast<std::size_t>(channel - 1)].load());
    out += '\n';
  }
  std::fputs(out.c_str(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace tarvix::cli
