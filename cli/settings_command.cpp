#include <atomic>
#include <cstdio>

#include "cli/commands.h"
#include "hub/transactions.h"

namespace tarvix::cli {
namespace {

int Send(const HubFlags& flags, const Frame& frame, const char* what) {
  SharedPort link;
  link.port = OpenHubPort(flags);
  if (!link.port) return kExitFailed;
  IdleGate gate;
  if (SendSettingsFrame(frame, link, gate) != Outcome::kGood) {
    std::fprintf(stderr, "tarvix-cli: %s: the command could not be sent\n", what);
    return kExitFailed;
  }
  return kExitOk;
}

// Polls once at the hub's new settings to learn whether it took the change.
int Verify(const HubFlags& at, const char* what) {
  SharedPort link;
  link.port = OpenHubPort(at);
  if (!link.port) return kExitFailed;
  ChannelTable values;
  const Outcome outcome =
      PollAllChannels(link, static_cast<uint8_t>(at.address), ScaleFor(at.precision), values)
          .outcome;
  if (outcome != Outcome::kGood) {
    std::fprintf(stderr,
                 "tarvix-cli: %s sent, but the hub does not answer at the new setting (%s)\n", what,
                 std::string(DescribeOutcome(outcome)).c_str());
    return kExitFailed;
  }
  std::printf("%s: the hub answers at the new setting\n", what);
  return kExitOk;
}

}  // namespace

int RunSetBaud(const HubFlags& flags, int newBaud) {
  const uint8_t address = static_cast<uint8_t>(flags.address);
  if (const int sent =
          Send(flags, BuildSetBaudFrame(address, *BaudCodeFor(static_cast<uint32_t>(newBaud))),
               "set-baud");
      sent != kExitOk) {
    return sent;
  }
  HubFlags at = flags;
  at.baud = newBaud;
  return Verify(at, "set-baud");
}

int RunSetParity(const HubFlags& flags, const std::string& newParity) {
  const uint8_t address = static_cast<uint8_t>(flags.address);
  if (const int sent =
          Send(flags, BuildSetParityFrame(address, *ParityCodeNamed(newParity)), "set-parity");
      sent != kExitOk) {
    return sent;
  }
  HubFlags at = flags;
  at.parity = newParity;
  return Verify(at, "set-parity");
}

int RunSetAddress(const HubFlags& flags, int newAddress) {
  const int sent = Send(
      flags,
      BuildSetAddressFrame(static_cast<uint8_t>(flags.address), static_cast<uint8_t>(newAddress)),
      "set-address");
  if (sent != kExitOk) return sent;
  HubFlags at = flags;
  at.address = newAddress;
  return Verify(at, "set-address");
}

}  // namespace tarvix::cli
