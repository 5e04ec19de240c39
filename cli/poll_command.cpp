/*
 * Opens the port, polls all channels once on the calling thread and prints one "channel value"
 * line for each channel the reply carried.
 */
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "hub/transactions.h"
#include "monitor/text_format.h"

namespace tarvix::cli {

int RunPoll(const HubFlags& flags, StopRequests& stop) {
  int status = kExitOk;
  SharedPort link;
  link.port = OpenSettledPort(flags, stop, status);
  if (!link.port) return status;
  ChannelTable values;
  // Gives every entry a defined value before the poll, whatever the reply then fills.
  for (auto& v : values) v.store(0.0f);
  const PollResult result =
      PollAllChannels(link, static_cast<uint8_t>(flags.address), ScaleFor(flags.precision), values);
  if (result.outcome != Outcome::kGood) {
    std::fprintf(stderr, "tarvix-cli: poll failed: %s\n",
                 FailureWords(result.outcome, *link.port, flags).c_str());
    return kExitFailed;
  }
  // Only what the reply carried: a channel it did not carry has no reading to print.
  std::string out;
  // A reply with 6 channels prints 1 to 6 from indexes 0 to 5.
  for (int channel = 1; channel <= result.channels; ++channel) {
    out += std::to_string(channel);
    out += ' ';
    AppendFixed6(out, values[static_cast<std::size_t>(channel - 1)].load());
    out += '\n';
  }
  // A short reply is only mentioned on standard error; the exit code still says success if the
  // output was written.
  if (result.channels < kChannelCount) {
    std::fprintf(stderr, "tarvix-cli: the reply carried %d of %d channels\n", result.channels,
                 kChannelCount);
  }
  std::fputs(out.c_str(), stdout);
  return WroteStandardOutput("the readings") ? kExitOk : kExitOutput;
}

}  // namespace tarvix::cli
