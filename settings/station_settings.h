// A station's settings: what the window keeps across restarts, the defaults it starts from
// without them (its start-up under --defaults), and their form in the settings file. UI thread.
//
//   [link]     port = "/dev/ttyUSB0", baud = 38400, parity = none, address = 128
//   [window]   precision = 0.001, channel = 1, language = zh, trend = fixed
//   [record]   interval_ms = 200, folder = "/home/op/records"
//   [limits]   1 = 0.05,-0.05 ... 60 = 0,0          (upper,lower; 0,0: no limits)
//   [mqtt]     broker = "host:1883", topic, user, ca (each left out when empty; never a password)
//   [parts]    trigger = key, key = F2, band = 0.002, hold_ms = 300, last = 41, count = 41,
//              ok = 39
//
// Loading never fails as a whole: a file that cannot be read gives the defaults and says why,
// and a line or a value that is bad is named by its line (a value by its key too) while that
// key takes its default and every other value is kept. Keys this version does not know are
// passed over. Saving writes every value, and only what reads back as the settings saved.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hub/frames.h"
#include "hub/line_codes.h"
#include "monitor/limits.h"
#include "monitor/monitor_state.h"
#include "settings/language.h"
#include "settings/settings_file.h"

namespace tarvix::settings {

// The address boxes' first text, the hub's address from the factory; connect reaches every
// address a request can carry but the broadcast 0.
inline constexpr int kDefaultAddress = 128;
inline constexpr int kMinConnectAddress = 1;
inline constexpr int kMaxConnectAddress = 255;

// The precision list's entries, in its order: "千分精度", "万分精度".
enum class Precision { kThousandth, kTenThousandth };
float ScaleOf(Precision precision);

// The trend's vertical axis: the fixed -25 to 25 mm, or fitted to the samples and the limits.
enum class TrendScale { kFixed, kFitted };

// How a part is taken besides the measure button: by its key alone, or also on its own when
// the selected channel holds still away from its rest.
enum class PartTrigger { kKey, kAuto };

struct PartsSettings {
  PartTrigger trigger = PartTrigger::kKey;
  // A function key, F1 to F12: typing into a box never needs one, and a footswitch can send it.
  std::string key = "F2";
  double band = 0.002;  // mm, 0.0001 to 10
  int holdMs = 300;     // 50 to 10000
  uint64_t last = 0;    // the number of the last part taken; the next one is one more
  uint64_t count = 0;   // parts since the counts were last reset
  uint64_t ok = 0;      // of them within their limits, at most `count`
  bool operator==(const PartsSettings&) const = default;
};

using LimitPair = tarvix::LimitPair;

struct StationSettings {
  // The line of the last successful connect. No port: none was kept, and the port list selects
  // as it does without settings.
  std::string port;
  uint32_t baud = kDefaultBaud;
  uint8_t parity = *ParityCodeNamed("none");  // the hub's code, the parity list's position
  int address = kDefaultAddress;
  Precision precision = Precision::kThousandth;
  int32_t recordIntervalMs = kDefaultRecordIntervalMs;
  int channel = 1;  // the selected channel, 1 to 60
  std::array<LimitPair, kChannelCount> limits{};
  std::string recordFolder;          // UTF-8; empty: the working directory
  std::optional<Language> language;  // none: the system's
  TrendScale trendScale = TrendScale::kFixed;
  // The broker the window publishes every poll to, as the command line's flags give it (the
  // window checks it); no broker: it does not publish. The password is never kept here.
  std::string mqttBroker;
  std::string mqttTopic;
  std::string mqttUser;
  std::string mqttCaFile;
  PartsSettings parts;
  bool operator==(const StationSettings&) const = default;
};

struct StationProblem {
  int line = 0;     // of the file, 1 for the first; 0: the file as a whole
  std::string key;  // "section.key" of a bad value; empty for a line or a file
  std::string what;
  bool operator==(const StationProblem&) const = default;
};

struct StationLoad {
  StationSettings settings;
  std::vector<StationProblem> problems;  // in the file's order
};

StationLoad LoadStation(const SettingsRead& read);

// The file's text: every value of `settings`, in the order above. Settings that would not read
// back the same (a value out of its range, a name with a line break) give no text and an error
// that names the key.
struct StationText {
  std::string text;
  std::string error;
};
StationText FormatStation(const StationSettings& settings);

// Replaces the file at `path` whole with FormatStation's text (see WriteWholeFile); on an error
// the file stays as it was. The error, naming the key or the file, or empty on success.
std::string SaveStation(const std::filesystem::path& path, const StationSettings& settings);

}  // namespace tarvix::settings
