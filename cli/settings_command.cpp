#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "hub/transactions.h"

namespace tarvix::cli {
namespace {

// One poll at `at` on an open port: the outcome, Outcome::kGood when the hub answered.
Outcome PollOnce(SharedPort& link, const HubFlags& at) {
  ChannelTable values;
  return PollAllChannels(link, static_cast<uint8_t>(at.address), ScaleFor(at.precision), values)
      .outcome;
}

// Sends `frame` only to a hub that answers at `flags`, then polls at `after` to learn whether
// it took the change. `sent` names the change for the operator: "baud rate 9600".
// `lineChange`: the frame changes the hub's baud rate or parity.
int Change(const HubFlags& flags, StopRequests& stop, const Frame& frame, const HubFlags& after,
           const char* what, const std::string& sent, bool lineChange) {
  int status = kExitOk;
  {
    SharedPort link;
    link.port = OpenSettledPort(flags, stop, status);
    if (!link.port) return status;
    if (const Outcome before = PollOnce(link, flags); before != Outcome::kGood) {
      std::fprintf(stderr, "tarvix-cli: %s: the hub does not answer at %s (%s); nothing sent\n",
                   what, DescribeSettings(flags).c_str(),
                   FailureWords(before, *link.port, flags).c_str());
      return kExitFailed;
    }
    // A stop that came during the poll is taken before anything goes out.
    if (stop.Wait(std::chrono::nanoseconds::zero()) == StopRequests::Event::kInterrupt) {
      std::fprintf(stderr, "tarvix-cli: stopped; nothing sent\n");
      return kExitStopped;
    }
    IdleGate gate;
    if (const Outcome answer = SendSettingsFrame(frame, link, gate); answer != Outcome::kGood) {
      std::fprintf(stderr, "tarvix-cli: %s: %s\n", what,
                   FailureWords(answer, *link.port, flags).c_str());
      return kExitFailed;
    }
  }  // closed before the port opens again at the new setting
  // The device server talks to the hub at its own line settings, which only its operator can
  // change: until then the hub cannot answer at the new ones.
  if (lineChange && IsNetworkPortName(flags.port)) {
    std::fprintf(stderr,
                 "tarvix-cli: %s: %s sent; the device server's line must now be set to match "
                 "(%s)\n",
                 what, sent.c_str(), DescribeSettings(after).c_str());
    return kExitSentUnchecked;
  }
  // The hub took the change: a way out before the check must not read as if nothing was done.
  const auto unchecked = [&](const char* why) {
    std::fprintf(stderr,
                 "tarvix-cli: %s: %s sent, then %s; the hub may now use the new setting (%s)\n",
                 what, sent.c_str(), why, DescribeSettings(after).c_str());
  };
  SharedPort link;
  bool stopped = false;
  link.port = OpenHubPort(after, stop, stopped);
  if (!link.port && !stopped) {
    unchecked("the port did not open again to check it");
    return kExitFailed;
  }
  if (stopped || SettleAfterOpen(after, stop) != StopRequests::Event::kTimeout) {
    unchecked("stopped before checking it");
    return kExitSentUnchecked;
  }
  if (const Outcome outcome = PollOnce(link, after); outcome != Outcome::kGood) {
    std::fprintf(stderr, "tarvix-cli: %s sent, but the hub does not answer at %s (%s)\n", what,
                 DescribeSettings(after).c_str(), FailureWords(outcome, *link.port, after).c_str());
    return kExitFailed;
  }
  std::printf("%s: the hub answers at %s\n", what, DescribeSettings(after).c_str());
  return WroteStandardOutput("the result") ? kExitOk : kExitOutput;
}

}  // namespace

int RunSetBaud(const HubFlags& flags, StopRequests& stop, int newBaud) {
  HubFlags after = flags;
  after.baud = newBaud;
  return Change(flags, stop,
                BuildSetBaudFrame(static_cast<uint8_t>(flags.address),
                                  *BaudCodeFor(static_cast<uint32_t>(newBaud))),
                after, "set-baud", "baud rate " + std::to_string(newBaud), true);
}

int RunSetParity(const HubFlags& flags, StopRequests& stop, const std::string& newParity) {
  HubFlags after = flags;
  after.parity = newParity;
  return Change(
      flags, stop,
      BuildSetParityFrame(static_cast<uint8_t>(flags.address), *ParityCodeNamed(newParity)), after,
      "set-parity", "parity " + newParity, true);
}

int RunSetAddress(const HubFlags& flags, StopRequests& stop, int newAddress) {
  HubFlags after = flags;
  after.address = newAddress;
  return Change(
      flags, stop,
      BuildSetAddressFrame(static_cast<uint8_t>(flags.address), static_cast<uint8_t>(newAddress)),
      after, "set-address", "address " + std::to_string(newAddress), false);
}

}  // namespace tarvix::cli
