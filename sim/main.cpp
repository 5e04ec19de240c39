// tarvix-hubsim: a simulated hub on a pseudo-terminal, for anyone without the device.
#include <signal.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hub/line_codes.h"
#include "sim/hub_simulator.h"

namespace {

using tarvix::sim::HubOptions;

// Decimal, or hexadecimal after 0x; nothing else, so "010" is ten and "12abc" is refused.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short to count as a prefix, so it is read as decimal, stops at the x and is
  // refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops quietly at the first character it can't use, so the end must be compared too:
  // "12abc" parses as 12 but leaves "abc". A sign, a space or a value beyond 64 bits is refused as
  // well.
  if (text.empty() || status != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Both bounds are inclusive. CLI11 takes an empty string from the check as acceptance and anything
// else as the error to show. The lambda captures by copy because it runs during parsing, long
// after this call has returned.
CLI::Validator UnsignedIn(uint64_t low, uint64_t high) {
  const std::string range = std::to_string(low) + ".." + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& text) -> std::string {
        const auto value = ParseUnsigned(text);
        if (!value || *value < low || *value > high)
          return "'" + text + "' is not a number in " + range;
        return {};
      },
      range);
}

// A fault rate from 0 to 1. Written out rather than a range check: NaN lies outside no range,
// and would turn every fault after it off.
CLI::Validator Rate() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double value = 0.0;
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Negated so that NaN fails: both comparisons are false for it, which makes the whole
        // condition true. from_chars does parse "nan" and "inf", so the syntax checks alone would
        // let them through.
        if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
            !(value >= 0.0 && value <= 1.0)) {
          return "'" + text + "' is not a rate from 0 to 1";
        }
        return {};
      },
      "0..1");
}

}  // namespace

// Exits with 0 after a stop signal or a request for help, 1 when the hub can't start and 2 for a
// bad command line.
int main(int argc, char** argv) {
  CLI::App app{
      "A simulated displacement hub on a pseudo-terminal. Prints the slave path (and "
      "the link) on the first line of standard output, then serves until SIGINT, SIGTERM "
      "or SIGHUP.",
      "tarvix-hubsim"};
  HubOptions options;
  // Numbers stay text until parsing is over, so that ParseUnsigned alone decides how they are
  // read. The defaults go through the same conversions below and must be valid there too.
  std::string address = "128", seed = "1", zeroValue = "0x0001";
  std::string baud = std::to_string(options.baud);
  std::string parity = "none";
  // An empty path would serve with no link at all, and a client waiting on its name never finds
  // the hub; a shell variable left unset gives one easily.
  app.add_option("--link", options.link, "Also make a symlink to the slave at this path")
      ->check(CLI::Validator(
          [](std::string& text) {
            return text.empty() ? std::string("the link needs a path") : "";
          },
          "PATH"));
  app.add_option("--address", address, "Bus address, 1 to 254 (default 128)")
      ->check(UnsignedIn(1, 254));
  // Read as --address is: CLI11's own reading took "09600" for octal and said only the text.
  app.add_option("--baud", baud, "9600, 19200 or 38400 (default 38400)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const auto value = ParseUnsigned(text);
            // Compared by value, not spelling: "09600" is 9600, and "0x9600" passes as 38400.
            if (!value || std::find(tarvix::kBaudRates.begin(), tarvix::kBaudRates.end(), *value) ==
                              tarvix::kBaudRates.end()) {
              return "'" + text + "' is not 9600, 19200 or 38400";
            }
            return {};
          },
          "{9600,19200,38400}"));
  app.add_option("--parity", parity, "none (2 stop bits), odd or even (1 stop bit); default none")
      ->check(CLI::IsMember(tarvix::kParityNames));
  app.add_option("--zero-value", zeroValue, "The value a zero command writes (default 0x0001)")
      ->check(UnsignedIn(0, 0xFFFF));
  app.add_flag("--strict-count", options.strictCount,
               "Answer the byte count the request asks (224) instead of the hub's 240");
  app.add_flag("--pace", options.pace, "Send replies at the speed of the real line");
  app.add_option("--seed", seed, "Seed of the channel motion and the faults (default 1)")
      ->check(UnsignedIn(0, 0xFFFFFFFF));
  app.add_flag("--verbose", options.verbose, "Frame log with hex dumps on standard error");
  const CLI::Validator rate = Rate();
  // The rates are written straight into the options; one that isn't given stays 0.
  auto& faults = options.faults;
  app.add_option("--fault-no-reply", faults.noReply, "Rate of read-alls left unanswered")
      ->check(rate);
  app.add_option("--fault-garbage", faults.garbage,
                 "Rate of read-all replies with random bytes before them")
      ->check(rate);
  app.add_option("--fault-bit-flip", faults.flipBit,
                 "Rate of read-all replies with one bit flipped")
      ->check(rate);
  app.add_option("--fault-truncate", faults.truncate, "Rate of read-all replies cut short")
      ->check(rate);
  app.add_option("--fault-exception", faults.exception,
                 "Rate of read-alls answered with a Modbus exception")
      ->check(rate);
  app.add_option("--fault-late", faults.late, "Rate of read-all replies sent 250 ms late")
      ->check(rate);
  std::vector<std::string> scriptTexts;
  app.add_option("--script", scriptTexts,
                 "Play a reading on a channel, repeating: CH:COUNTS/MS,COUNTS/MS,...[~NOISE], "
                 "each step a ramp to COUNTS in MS (0 jumps), e.g. a part going in and out: "
                 "1:0/1000,1500/100,1500/800,0/100~1; repeat the flag for more channels")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::string error;
            return tarvix::sim::ParseChannelScript(text, &error) ? std::string() : error;
          },
          "SCRIPT"));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& failure) {
    // CLI11 prints the help or the error here and has a code for each kind of failure; they are
    // all folded into 2.
    return app.exit(failure) == 0 ? 0 : 2;
  }
  // The dereferences rely on the validators above having accepted the same text, and the casts on
  // their bounds: 254 fits 8 bits, 0xFFFF 16 and 0xFFFFFFFF 32. Widening a bound there would cut
  // values short here.
  options.address = static_cast<uint8_t>(*ParseUnsigned(address));
  options.seed = static_cast<uint32_t>(*ParseUnsigned(seed));
  options.zeroValue = static_cast<uint16_t>(*ParseUnsigned(zeroValue));
  options.baud = static_cast<uint32_t>(*ParseUnsigned(baud));
  options.parityCode = *tarvix::ParityCodeNamed(parity);

  // Blocked before the serving thread starts, so only sigwait below ever sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);  // its terminal closed
  // A thread inherits the mask of the one that creates it, so this must come before Start. A
  // signal that arrives before sigwait stays pending and is taken there, so the link is still
  // removed.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // If the reader of standard output has gone, the flush below then fails with an error instead of
  // the process being killed.
  signal(SIGPIPE, SIG_IGN);

  tarvix::sim::HubSimulator hub(options);
  std::string error;
  if (!hub.Start(&error)) {
    std::fprintf(stderr, "tarvix-hubsim: %s\n", error.c_str());
    return 1;
  }
  // Each text passed the same parser as a validator, so the result is present. Scripts are set
  // before the path is printed, so a client that waits for that line finds them playing. For two
  // on one channel, the later replaces the earlier.
  for (const std::string& text : scriptTexts)
    hub.PlayScript(*tarvix::sim::ParseChannelScript(text, nullptr));
  if (options.link.empty()) {
    std::printf("%s\n", hub.SlavePath().c_str());
  } else {
    std::printf("%s %s\n", hub.SlavePath().c_str(), options.link.c_str());
  }
  // Into a pipe, standard output is fully buffered; without the flush the line would sit there
  // while the process waits below. A failure is reported, but the hub goes on serving.
  if (std::fflush(stdout) != 0) std::perror("tarvix-hubsim: standard output");

  int received = 0;
  // sigwait returns an error number rather than setting errno; 0 means one of the three signals
  // was taken.
  while (sigwait(&stopSignals, &received) != 0) {
  }
  hub.Stop();
  return 0;
}
