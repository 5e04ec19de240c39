/*
 * Turns the arguments into a CommandLine in one pass from left to right, and holds the help text.
 * Some flags only set a bool; the others take the next argument whatever it looks like, so "--port
 * --connect" asks for a port named "--connect". A repeated flag overwrites its earlier value. The
 * first bad argument ends the pass with a message and no result.
 */
#include "win32/command_line.h"

#include <charconv>

#include "settings/settings_file.h"
#include "win32/wide_text.h"

namespace tarvix::win32 {

std::optional<CommandLine> ParseCommandLine(const std::vector<std::wstring>& args,
                                            std::string* error) {
  CommandLine line;
  // Every failure writes through error, so it must not be null; on success it is left untouched.
  const auto fail = [error](std::string message) {
    *error = std::move(message);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == L"--help" || arg == L"-h") {
      // The pass goes on after the help flag, so a bad argument later in the line still fails the
      // call.
      line.help = true;
    } else if (arg == L"--connect") {
      line.connect = true;
    } else if (arg == L"--defaults") {
      line.defaults = true;
    } else if (arg == L"--port" || arg == L"--screenshot" || arg == L"--after" ||
               arg == L"--profile" || arg == L"--lang" || arg == L"--mqtt" || arg == L"--topic" ||
               arg == L"--mqtt-user" || arg == L"--mqtt-ca" || arg == L"--limits") {
      // An empty value counts as missing, because an empty text in the result stands for a flag
      // that was not given.
      if (!hasValue || args[i + 1].empty()) return fail(Narrow(arg) + " needs a value");
      // Stepping i keeps the loop from reading the value as a flag; arg still refers to the flag
      // itself.
      const std::wstring& value = args[++i];
      if (arg == L"--port") {
        line.port = Narrow(value);
      } else if (arg == L"--mqtt") {
        line.broker.broker = Narrow(value);
      } else if (arg == L"--topic") {
        line.broker.topic = Narrow(value);
      } else if (arg == L"--mqtt-user") {
        line.broker.user = Narrow(value);
      } else if (arg == L"--mqtt-ca") {
        line.broker.caFile = Narrow(value);
      } else if (arg == L"--profile") {
        line.profile = Narrow(value);
        if (!settings::ValidProfileName(line.profile)) {
          return fail("--profile takes letters, digits, - and _, not " + line.profile);
        }
      } else if (arg == L"--lang") {
        line.language = settings::LanguageNamed(Narrow(value));
        if (!line.language) return fail("--lang takes en or zh, not " + Narrow(value));
      } else if (arg == L"--screenshot") {
        // This name and that of --limits stay wide; the other text values are narrowed.
        line.screenshot = value;
      } else if (arg == L"--limits") {
        line.limits = value;
      } else {
        // Only --after is left for this branch. A flag added to the list above needs its own
        // branch before it, or its value would be read as milliseconds.
        const std::string digits = Narrow(value);
        int ms = -1;
        const auto [end, status] =
            std::from_chars(digits.data(), digits.data() + digits.size(), ms);
        // The whole value must be a number that fits an int: "250" passes, while "250ms" leaves
        // the end short, "-5" is negative and "3000000000" is out of range.
        if (status != std::errc() || end != digits.data() + digits.size() || ms < 0) {
          return fail("--after takes milliseconds, not " + digits);
        }
        line.after = std::chrono::milliseconds(ms);
      }
    } else if (arg == L"--demo") {
      return fail(
          "--demo is not available on Windows: the built-in simulated hub serves a Linux "
          "pseudo-terminal; connect to a hub, or to tarvix-hubsim through a COM port");
    } else {
      return fail("unknown argument " + Narrow(arg));
    }
  }
  // The broker flags may come in any order, so they are checked together only once all are read.
  if (std::string problem = publish::BrokerFlagsProblem(line.broker); !problem.empty()) {
    return fail(std::move(problem));
  }
  return line;
}

// Printed for --help and also after a parse error, so a flag added to the parser needs its line
// here too.
std::string Usage() {
  return "Usage: tarvix [--port NAME] [--connect] [--screenshot FILE [--after MS]]\n"
         "              [--defaults] [--profile NAME] [--lang en|zh]\n"
         "              [--mqtt HOST[:PORT] [--topic PREFIX] [--mqtt-user NAME]]\n"
         "              [--limits FILE]\n"
         "Tarvix: host program of the displacement hub\n"
         "\n"
         "  --port NAME        Put NAME (such as COM5) into the port box and select it.\n"
         "  --connect          Run the connect command once after start-up, with the lists'\n"
         "                     choices.\n"
         "  --screenshot FILE  Save a picture of the window to FILE (PNG), then exit.\n"
         "  --after MS         Take the screenshot MS milliseconds after start-up.\n"
         "  --defaults         Start from the defaults; the settings file is neither read\n"
         "                     nor written.\n"
         "  --profile NAME     Keep the settings in tarvix-NAME.ini, one file per hub.\n"
         "  --lang en|zh       The window's language; kept in the settings file.\n"
         "  --mqtt HOST[:PORT] Publish every poll to this MQTT broker (port 1883 by\n"
         "                     default).\n"
         "  --topic PREFIX     Topic prefix (default tarvix/<computer name>-<address>).\n"
         "  --mqtt-user NAME   Log in to the broker as NAME, with the password from the\n"
         "                     environment variable TARVIX_MQTT_PASSWORD.\n"
         "  --limits FILE      Start with the limits of FILE, a limits file as tarvix-cli\n"
         "                     record --limits reads it, and keep them.\n"
         "  -h, --help         Show this help.\n"
         "\n"
         "--demo (a simulated hub inside the program) is not available on Windows: it needs a\n"
         "Linux pseudo-terminal. Run tarvix-hubsim on Linux and reach it through a COM port.\n"
         "This build has no TLS: --mqtt-ca is not available.\n";
}

}  // namespace tarvix::win32
