// tarvix-cli: poll, zero, record, take parts, work out their capability and change the hub's
// settings from a terminal.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/mqtt.h"
#include "hub/tcp_port.h"
#include "hub/wire_trace.h"
#include "monitor/record_file.h"
#include "publish/broker.h"
#include "publish/publisher.h"

namespace {

using tarvix::cli::HubFlags;

// Serial ports by the names this platform gives them.
#ifdef _WIN32
constexpr const char* kSerialPortNames = "serial port as Windows lists it: COM3, COM12";
#else
constexpr const char* kSerialPortNames = "serial device: ttyUSB0, /dev/ttyUSB0 or a pty path";
#endif

// CLI11 reads a number with a leading 0 as octal: "--channel 010" would zero channel 8, and
// "09" would be out of range. A script that pads its numbers means them in decimal.
const CLI::Validator kDecimal(
    [](std::string& text) {
      // The sign is kept and only the zeros after it go: "010" becomes "10", "-007" becomes "-7"
      // and "000" becomes "0".
      const std::size_t sign = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
      // A lone digit, a bare sign or text with anything but digits after the sign stays as it is,
      // for CLI11's conversion and the later checks to judge; "0x10" and "1.5" pass through
      // unchanged. To CLI11 an empty string returned from a validator means no error.
      if (text.size() <= sign + 1 ||
          text.find_first_not_of("0123456789", sign) != std::string::npos)
        return std::string();
      // The leading zeros go; the last digit stays.
      text.erase(sign, std::min(text.find_first_not_of('0', sign), text.size() - 1) - sign);
      return std::string();
    },
    "");

// Binds the connection options to the caller's HubFlags. The commands that talk to a hub share one
// such object, which works because a run parses exactly one command. The defaults printed in the
// help are the values the flags hold at the time of this call.
void AddHubFlags(CLI::App& command, HubFlags& flags) {
  command
      .add_option("--port", flags.port,
                  std::string(kSerialPortNames) +
                      "; or a serial device server's raw TCP port: tcp://HOST:PORT (a name, "
                      "IPv4 or [IPv6])")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& name) {
            // The longest name accepted is one character below the capacity, the same bound that
            // OpenHubPort states in its own message.
            if (name.size() >= tarvix::PortName::kCapacity)
              return std::string("port name too long");
            // Only names in the network form are taken apart here. Any other name passes as a
            // serial port's, and a wrong one shows only when it is opened.
            if (tarvix::IsNetworkPortName(name) && !tarvix::ParseNetworkPortName(name)) {
              return "not tcp://HOST:PORT with a port from 1 to 65535: " + name;
            }
            return std::string();
          },
          "NAME"));
  command.add_option("--address", flags.address, "the hub's bus address")
      ->transform(kDecimal)
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  command.add_option("--baud", flags.baud, "the hub's baud rate")
      ->transform(kDecimal)
      ->check(CLI::IsMember(tarvix::kBaudRates))
      ->capture_default_str();
  command.add_option("--parity", flags.parity, "none (2 stop bits), odd or even (1 stop bit)")
      ->check(CLI::IsMember(tarvix::kParityNames))
      ->capture_default_str();
  // The value stays text, and ScaleFor compares it with "0.0001" character by character. Only
  // these two spellings may pass: "0.00010" would otherwise get the default scale without a word.
  command.add_option("--precision", flags.precision, "millimetres per count")
      ->check(CLI::IsMember({"0.001", "0.0001"}))
      ->capture_default_str();
  // With 0, SettleAfterOpen finds its end already reached and does not wait; for a network port it
  // returns before it looks at this value.
  command
      .add_option("--settle-ms", flags.settleMs,
                  "wait after opening the port; real hubs need the default")
      ->transform(kDecimal)
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
}

// CLI11 says only that a subcommand is required when the first word names none. The tool's
// own options before the command are flags, so the first word is the command.
bool RefuseUnknownCommand(const CLI::App& app, int argc, char** argv) {
  // Starts after the program's name and steps over leading flags: in "tarvix-cli --trace pol" the
  // word judged is "pol", at index 2. This holds only while the tool's own options take no
  // separate value, since such a value would be taken for the command.
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (app.get_option_no_throw(argv[first]) == nullptr) return false;  // CLI11 names it
  }
  // With no command word at all, as in a bare call or a lone --help, CLI11 gives the answer.
  if (first >= argc) return false;
  const std::string word = argv[first];
  std::string names;
  bool known = false;
  // With a filter, get_subcommands goes through the registered commands; without one it gives only
  // the parsed ones, and nothing is parsed yet. The loop does not end at a match, as the message
  // needs the names of all commands.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    known = known || command->get_name() == word;
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  if (known) return false;
  std::fprintf(stderr, "tarvix-cli: unknown command \"%s\"; the commands are %s\n", word.c_str(),
               names.c_str());
  return true;
}

// CLI::Range lets "nan" through, since every comparison with it is false.
const CLI::Validator kFinite(
    [](std::string& text) {
      double value = 0;
      // The conversion comes first, so value is looked at only when the text was a number; text
      // that is no number gets the same message.
      return CLI::detail::lexical_cast(text, value) && std::isfinite(value)
                 ? std::string()
                 : "not a finite number: " + text;
    },
    "");

const CLI::Validator kBroker(
    [](const std::string& text) {
      std::string error;
      // The parsed broker is dropped and the option keeps its text as typed. ParseBroker must fill
      // error whenever it fails, since an empty string would let the value pass.
      return tarvix::publish::ParseBroker(text, error) ? std::string() : error;
    },
    "HOST[:PORT]");

const CLI::Validator kTopicPrefix(
    [](const std::string& prefix) {
      const std::string problem = tarvix::publish::PrefixProblem(prefix);
      // PrefixProblem has to give words that carry on the sentence "a topic prefix ...", or an
      // empty string for a good prefix.
      return problem.empty() ? problem : "a topic prefix " + problem;
    },
    "PREFIX");

// The broker flags of `publish` (where --mqtt is required) and `record`.
CLI::Option* AddMqttFlags(CLI::App& command, tarvix::cli::MqttFlags& mqtt, bool required) {
  // The other options here need this one: CLI11 refuses --topic, --mqtt-user or --mqtt-ca when
  // --mqtt is not given.
  auto* broker = command
                     .add_option("--mqtt", mqtt.broker,
                                 "publish every poll to this MQTT broker (port 1883 by default)")
                     ->check(kBroker);
  if (required) broker->required();
  command.add_option("--topic", mqtt.topic, "topic prefix (default tarvix/<host name>-<address>)")
      ->check(kTopicPrefix)
      ->needs(broker);
  command
      .add_option("--mqtt-user", mqtt.user,
                  "log in to the broker as NAME, with the password from the environment "
                  "variable TARVIX_MQTT_PASSWORD")
      ->needs(broker);
  command
      .add_option("--mqtt-ca", mqtt.caFile,
                  "TLS to the broker, checked against this CA certificate (Linux only: the "
                  "Windows build has no TLS)")
      ->check(CLI::ExistingFile)
      ->needs(broker);
  return broker;
}

// A build without the MQTT library, or without TLS, refuses the flags that need them.
bool RefuseUnavailableMqtt(const tarvix::cli::MqttFlags& mqtt) {
  const std::string problem = tarvix::publish::BrokerFlagsProblem(mqtt);
  if (problem.empty()) return false;
  std::fprintf(stderr, "tarvix-cli: %s\n", problem.c_str());
  return true;
}

}  // namespace

// Registers the commands with their options bound to local variables, refuses bad command lines,
// then hands the one parsed command to its Run function, whose result is the exit status. The
// variables must live until that function returns, as parsing writes to them and the Run functions
// get them. The order matters: the checks on raw arguments precede the parse, and the checks on
// flag values follow it.
int main(int argc, char** argv) {
  tarvix::TakeWriteSignalsAsErrors();  // before any thread starts
  // Windows' C library buffers standard error when it goes to a file or a pipe: the progress,
  // rewritten in place once a second without a line end, would only come out at the exit.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  CLI::App app{"Tarvix command-line tool for displacement hubs"};
  app.require_subcommand(1);
  app.fallthrough();  // --trace also after the command
  bool trace = false;
  app.add_flag("--trace", trace,
               "every frame sent and received, as hex with its time, on standard error "
               "(as TARVIX_TRACE=1 does)");
  HubFlags hub;

  auto* poll = app.add_subcommand("poll", "read all channels once and print them");
  AddHubFlags(*poll, hub);

  int channel = 0;
  auto* zero = app.add_subcommand("zero", "zero one channel");
  AddHubFlags(*zero, hub);
  zero->add_option("--channel", channel, "channel 1 to 60")
      ->required()
      ->transform(kDecimal)
      ->check(CLI::Range(1, 60));

  tarvix::cli::RecordFlags record;
  // The two limits are held apart from record and copied into it only when their options were
  // given, so a run without a limit never carries this 0 as one. Publish and parts do the same
  // with their own limits.
  long long rows = 0;
  double seconds = 0;
  auto* rec = app.add_subcommand("record", "record all channels with ok/ng verdicts to CSV");
  AddHubFlags(*rec, hub);
  rec->add_option("--interval", record.intervalMs, "milliseconds between rows")
      ->transform(kDecimal)
      ->check(CLI::Range(1, 360000000))
      ->capture_default_str();
  // The bounds are long long, as the upper one, 2^40, does not fit in an int. Since 0 is refused,
  // a run without a row limit is asked for by leaving the option out.
  auto* rowsOption = rec->add_option("--rows", rows, "stop after this many rows")
                         ->transform(kDecimal)
                         ->check(CLI::Range(1LL, 1LL << 40));
  // kFinite stands beside the range because the range alone would let "nan" through as a number of
  // seconds.
  auto* secondsOption = rec->add_option("--seconds", seconds, "stop after this many seconds")
                            ->check(kFinite)
                            ->check(CLI::Range(0.001, 1e9));
  rec->add_option("--limits", record.limitsFile, "CSV of channel,upper,lower lines");
  rec->add_option("--out", record.outFile, "record file (default: milliseconds since start .csv)");
  tarvix::cli::MqttFlags mqtt;
  AddMqttFlags(*rec, mqtt, false);

  tarvix::cli::PublishFlags publishRun;
  long long polls = 0;
  double publishSeconds = 0;
  auto* pub = app.add_subcommand("publish", "poll and publish every poll to an MQTT broker");
  AddHubFlags(*pub, hub);
  AddMqttFlags(*pub, mqtt, true);
  auto* pollsOption = pub->add_option("--rows", polls, "stop after this many polls")
                          ->transform(kDecimal)
                          ->check(CLI::Range(1LL, 1LL << 40));
  auto* publishSecondsOption =
      pub->add_option("--seconds", publishSeconds, "stop after this many seconds")
          ->check(kFinite)
          ->check(CLI::Range(0.001, 1e9));

  tarvix::cli::PartsFlags parts;
  long long partCount = 0;
  auto* partsCommand =
      app.add_subcommand("parts", "take one part per trigger and append it to the parts file");
  AddHubFlags(*partsCommand, hub);
  partsCommand
      ->add_option("--trigger", parts.trigger,
                   "stable: when the channel holds still away from its rest; key: on Enter")
      ->check(CLI::IsMember({"stable", "key"}))
      ->capture_default_str();
  partsCommand->add_option("--band", parts.band, "millimetres the reading may move and be still")
      ->check(kFinite)
      ->check(CLI::Range(0.0, 50.0))
      ->capture_default_str();
  partsCommand->add_option("--hold-ms", parts.holdMs, "how long the reading must be still")
      ->transform(kDecimal)
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
  partsCommand->add_option("--channel", parts.channel, "the channel the stable trigger watches")
      ->transform(kDecimal)
      ->check(CLI::Range(1, 60))
      ->capture_default_str();
  partsCommand->add_option("--limits", parts.limitsFile, "CSV of channel,upper,lower lines");
  auto* countOption = partsCommand->add_option("--count", partCount, "stop after this many parts")
                          ->transform(kDecimal)
                          ->check(CLI::Range(1LL, 1LL << 40));
  partsCommand->add_option("--out", parts.outFile,
                           "parts file to add to (default: parts-YYYY-MM-DD.csv of the day)");

  tarvix::cli::SpcFlags spc;
  // This command gets no hub flags: its figures come from a parts file, and it is run without the
  // stop requests too.
  auto* spcCommand = app.add_subcommand("spc", "X-bar/R figures and capability of one channel");
  spcCommand->add_option("--parts", spc.partsFile, "a parts file")->required();
  spcCommand->add_option("--channel", spc.channel, "channel 1 to 60")
      ->transform(kDecimal)
      ->required()
      ->check(CLI::Range(1, 60));
  spcCommand->add_option("--subgroup", spc.subgroup, "parts per subgroup, 2 to 10")
      ->transform(kDecimal)
      ->check(CLI::Range(2, 10))
      ->capture_default_str();
  spcCommand->add_option("--limits", spc.limitsFile, "CSV of channel,upper,lower lines");

  // The new rate has a variable of its own, since --baud still gives the rate at which the hub is
  // reached now: "set-baud --baud 9600 38400" connects at 9600 and asks for 38400. The new parity
  // and address below are kept apart from the hub flags in the same way.
  int newBaud = 0;
  auto* setBaud = app.add_subcommand("set-baud", "change the hub's baud rate");
  AddHubFlags(*setBaud, hub);
  setBaud->add_option("baud", newBaud, "9600, 19200 or 38400")
      ->transform(kDecimal)
      ->required()
      ->check(CLI::IsMember(tarvix::kBaudRates));

  std::string newParity;
  auto* setParity = app.add_subcommand("set-parity", "change the hub's parity");
  AddHubFlags(*setParity, hub);
  setParity->add_option("parity", newParity, "none, odd or even")
      ->required()
      ->check(CLI::IsMember(tarvix::kParityNames));

  int newAddress = 0;
  auto* setAddress = app.add_subcommand("set-address", "change the hub's bus address");
  AddHubFlags(*setAddress, hub);
  setAddress->add_option("address", newAddress, "1 to 254")
      ->required()
      ->transform(kDecimal)
      ->check(CLI::Range(1, 254));

  // An empty value would leave the default in place unnoticed.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '\0') {
      // The argument before the empty one is named, normally its option: an empty string after
      // --port gives "empty value after --port". The first argument has none before it, so the
      // tool's own name stands in.
      std::fprintf(stderr, "tarvix-cli: empty value after %s\n",
                   i > 1 ? argv[i - 1] : "tarvix-cli");
      return tarvix::cli::kExitUsage;
    }
  }
  // Has to come before the parse, which would otherwise end in CLI11's less telling message.
  if (RefuseUnknownCommand(app, argc, argv)) return tarvix::cli::kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help arrives as an exception too, with code 0. exit prints the help or the
    // error; CLI11's various error codes all become the one usage status.
    const int code = app.exit(e);
    if (code != 0) return tarvix::cli::kExitUsage;
    // The help went to standard output, which may be full or closed as any other output.
    return tarvix::cli::WroteStandardOutput("the help") ? 0 : tarvix::cli::kExitOutput;
  }
  // Needs the parsed flags, and runs before anything is opened, so a flag this build cannot serve
  // ends the run without touching the hub.
  if (RefuseUnavailableMqtt(mqtt)) return tarvix::cli::kExitUsage;
  if (trace) tarvix::EnableWireTrace();

  tarvix::cli::StopRequests stop;  // before any thread starts and anything opens
  if (*poll) return tarvix::cli::RunPoll(hub, stop);
  if (*zero) return tarvix::cli::RunZero(hub, stop, channel);
  if (*rec) {
    // An option tests true when it was given on the command line, whatever its value.
    if (*rowsOption) record.rows = rows;
    if (*secondsOption) record.seconds = seconds;
    // record keeps a pointer to main's own mqtt, which outlives the call below. An empty broker
    // means --mqtt was not given, and the pointer is then left at its default.
    if (!mqtt.broker.empty()) record.mqtt = &mqtt;
    return tarvix::cli::RunRecord(hub, stop, record);
  }
  if (*pub) {
    if (*pollsOption) publishRun.polls = polls;
    if (*publishSecondsOption) publishRun.seconds = publishSeconds;
    return tarvix::cli::RunPublish(hub, stop, mqtt, publishRun);
  }
  if (*partsCommand) {
    if (*countOption) parts.count = partCount;
    return tarvix::cli::RunParts(hub, stop, parts);
  }
  if (*spcCommand) return tarvix::cli::RunSpc(spc);
  if (*setBaud) return tarvix::cli::RunSetBaud(hub, stop, newBaud);
  if (*setParity) return tarvix::cli::RunSetParity(hub, stop, newParity);
  if (*setAddress) return tarvix::cli::RunSetAddress(hub, stop, newAddress);
  // The parse demands exactly one command, so this is reached only if a command is registered
  // above without a line of its own here.
  return tarvix::cli::kExitUsage;
}
