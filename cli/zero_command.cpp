#include <atomic>
#include <cstdio>

#include "cli/commands.h"
#include "hub/transactions.h"

namespace tarvix::cli {

int RunZero(const HubFlags& flags, int channel) {
  SharedPort link;
  link.port = OpenHubPort(flags);
  if (!link.port) return kExitFailed;
  IdleGate gate;
  switch (ZeroChannel(channel, link, static_cast<uint8_t>(flags.address), gate)) {
    case ZeroOutcome::kEchoed:
      std::printf("channel %d zeroed\n", channel);
      return kExitOk;
    case ZeroOutcome::kNoEcho:
      std::fprintf(stderr, "tarvix-cli: zero channel %d: the hub did not echo the command\n",
                   channel);
      return kExitFailed;
    default:
      std::fprintf(stderr, "tarvix-cli: zero channel %d: the command could not be sent\n", channel);
      return kExitFailed;
  }
}

}  // namespace tarvix::cli
