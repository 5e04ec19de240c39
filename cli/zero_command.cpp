/*
 * Zeroes one channel of the hub and reports the outcome, on stdout when it worked and on stderr
 * otherwise.
 */
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "hub/transactions.h"

namespace tarvix::cli {

int RunZero(const HubFlags& flags, StopRequests& stop, int channel) {
  int status = kExitOk;
  SharedPort link;
  link.port = OpenSettledPort(flags, stop, status);
  // Without a port nothing is sent, and the exit code is whatever OpenSettledPort left in status.
  if (!link.port) return status;
  IdleGate gate;
  const Outcome outcome = ZeroChannel(channel, link, static_cast<uint8_t>(flags.address), gate);
  if (outcome == Outcome::kGood) {
    std::printf("channel %d zeroed\n", channel);
    return WroteStandardOutput("the result") ? kExitOk : kExitOutput;
  }
  std::fprintf(stderr, "tarvix-cli: zero channel %d: %s\n", channel,
               FailureWords(outcome, *link.port, flags).c_str());
  return kExitFailed;
}

}  // namespace tarvix::cli
