// The window's command line on Windows: --port, --connect, --screenshot FILE [--after MS],
// --defaults, --profile NAME, --lang en|zh, --mqtt HOST[:PORT] [--topic PREFIX]
// [--mqtt-user NAME].
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "publish/broker_flags.h"
#include "settings/language.h"

namespace tarvix::win32 {

struct CommandLine {
  std::string port;  // UTF-8; empty for none
  bool connect = false;
  std::wstring screenshot;  // empty for none
  std::chrono::milliseconds after{0};
  bool help = false;
  bool defaults = false;  // the settings file neither read nor written
  std::string profile;    // a valid profile name; empty for the station's own file
  std::optional<settings::Language> language;  // --lang
  publish::BrokerFlags broker;                 // UTF-8; no broker: the kept setting's
};

// The arguments after the program's name. An unknown flag, a missing or bad value (a profile
// name ValidProfileName refuses, broker flags BrokerFlagsProblem refuses among them), or --demo
// (which needs the Linux pseudo-terminal of the built-in simulated hub) is an error, in *error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::wstring>& args,
                                            std::string* error);

// What --help prints.
std::string Usage();

}  // namespace tarvix::win32
