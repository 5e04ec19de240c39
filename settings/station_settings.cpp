/*
 * Carries a station's settings between StationSettings and the INI document through one table,
 * whose entries pair a section and key with a reader and a writer. Loading runs the readers over
 * the keys that are present, so a missing or bad key leaves its default in place. Saving runs the
 * writers, tries each text on its own reader, and hands the result to WriteWholeFile only when no
 * key was refused. Both directions share the table, which is built on first use.
 */
#include "settings/station_settings.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>
#include <string_view>

#include "settings/limits_file.h"

namespace tarvix::settings {
namespace {

// One key of the file: how its text is read into the settings (why it is bad, or empty; a bad
// text changes nothing) and written from them (nullopt: the key is left out).
struct Field {
  std::string_view section;
  std::string key;
  std::function<std::string(std::string_view text, StationSettings& settings)> read;
  std::function<std::optional<std::string>(const StationSettings& settings)> write;
};

// The position of a name is the enum's value: ReadName casts the index to the enum and the writer
// indexes by it, so names and enumerators must keep the same order.
constexpr std::string_view kPrecisionNames[] = {"0.001", "0.0001"};
constexpr std::string_view kTrendScaleNames[] = {"fixed", "fitted"};

// Any text, its blanks at either end too, keeps them between quotes. A text written by hand
// without quotes is taken as it stands.
std::string Quoted(const std::string& text) {
  return '"' + text + '"';
}

std::string Unquoted(std::string_view text) {
  // Only one outer pair is removed and inner quotes are not escaped, so whatever Quoted wrapped
  // comes back unchanged, even a text that has quotes of its own. A lone quote mark is too short
  // to be a pair and stays.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

// Reads a decimal integer that must fill the whole text, with no blanks or plus sign. `out` is
// assigned last, so a refused text leaves the setting alone. The bounds must fit T, because the
// cast at the end does not check.
template <typename T>
std::string ReadWhole(std::string_view text, long long min, long long max, T& out) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for long long still has all its digits consumed, so it passes this test and
  // gets the range message below; "12x" stops at the x and is refused here.
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
    return "not a whole number";
  }
  if (error != std::errc{} || value < min || value > max) {
    return "must be " + std::to_string(min) + " to " + std::to_string(max);
  }
  out = static_cast<T>(value);
  return {};
}

// A choice among names; its index, as the list's position.
template <typename T>
std::string ReadName(std::string_view text, std::span<const std::string_view> names, T& out,
                     const std::string& why) {
  // The match is exact, case included: "Fixed" is refused where "fixed" is listed.
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return why;
  out = static_cast<T>(found - names.begin());
  return {};
}

// Splits at the first comma. In "5,1,2" the lower part is "1,2", which ParseLimitText refuses, so
// extra fields need no check of their own. The channel serves only the shared check in
// LimitsProblem, and `out` changes only once both limits and their order are good.
std::string ReadLimits(std::string_view text, LimitPair& out, int channel) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return "expected upper,lower";
  const std::optional<float> upper = ParseLimitText(text.substr(0, comma));
  const std::optional<float> lower = ParseLimitText(text.substr(comma + 1));
  if (!upper || !lower) return std::string(kBadLimits);
  if (std::string why = LimitsProblem({channel, *upper, *lower}); !why.empty()) return why;
  out = {*upper, *lower};
  return {};
}

// A new setting needs just one entry here to be loaded, saved and checked. The order of entries is
// the order in which keys are read and set in the document.
std::vector<Field> MakeFields() {
  using S = StationSettings;
  std::vector<Field> fields = {
      {"link", "port",
       [](std::string_view t, S& s) {
         s.port = Unquoted(t);
         return std::string();
       },
       [](const S& s) -> std::optional<std::string> { return Quoted(s.port); }},
      {"link", "baud",
       [](std::string_view t, S& s) {
         uint32_t baud = 0;
         // The bounds here only keep the number within uint32_t; BaudCodeFor decides which rates
         // are accepted. The local variable keeps a refused rate out of the settings.
         if (std::string why = ReadWhole(t, 0, UINT32_MAX, baud); !why.empty()) return why;
         if (!BaudCodeFor(baud)) return std::string("must be 9600, 19200 or 38400");
         s.baud = baud;
         return std::string();
       },
       [](const S& s) -> std::optional<std::string> { return std::to_string(s.baud); }},
      {"link", "parity",
       [](std::string_view t, S& s) {
         const std::optional<uint8_t> code = ParityCodeNamed(t);
         if (!code) return std::string("an unknown parity: none, odd or even");
         s.parity = *code;
         return std::string();
       },
       [](const S& s) -> std::optional<std::string> {
         // A code the hub does not know is written as a number, which the check refuses.
         if (s.parity >= kParityNames.size()) return std::to_string(s.parity);
         return std::string(kParityNames[s.parity]);
       }},
      {"link", "address",
       [](std::string_view t, S& s) {
         return ReadWhole(t, kMinConnectAddress, kMaxConnectAddress, s.address);
       },
       [](const S& s) -> std::optional<std::string> { return std::to_string(s.address); }},
      {"window", "precision",
       [](std::string_view t, S& s) {
         return ReadName(t, kPrecisionNames, s.precision, "must be 0.001 or 0.0001");
       },
       [](const S& s) -> std::optional<std::string> {
         return std::string(kPrecisionNames[static_cast<std::size_t>(s.precision)]);
       }},
      {"window", "channel",
       [](std::string_view t, S& s) { return ReadWhole(t, 1, kChannelCount, s.channel); },
       [](const S& s) -> std::optional<std::string> { return std::to_string(s.channel); }},
      {"window", "language",
       [](std::string_view t, S& s) {
         const std::optional<Language> language = LanguageNamed(t);
         if (!language) return std::string("must be zh or en");
         s.language = language;
         return std::string();
       },
       [](const S& s) -> std::optional<std::string> {
         // An unset language leaves no key, so it is still unset after the next load.
         if (!s.language) return std::nullopt;
         return std::string(LanguageName(*s.language));
       }},
      {"window", "trend",
       [](std::string_view t, S& s) {
         return ReadName(t, kTrendScaleNames, s.trendScale, "must be fixed or fitted");
       },
       [](const S& s) -> std::optional<std::string> {
         return std::string(kTrendScaleNames[static_cast<std::size_t>(s.trendScale)]);
       }},
      {"record", "interval_ms",
       [](std::string_view t, S& s) {
         return ReadWhole(t, kMinRecordIntervalMs, kMaxRecordIntervalMs, s.recordIntervalMs);
       },
       [](const S& s) -> std::optional<std::string> { return std::to_string(s.recordIntervalMs); }},
      {"record", "folder",
       [](std::string_view t, S& s) {
         s.recordFolder = Unquoted(t);
         return std::string();
       },
       [](const S& s) -> std::optional<std::string> { return Quoted(s.recordFolder); }},
  };
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    // Keys count channels from 1 and the array from 0: key "1" is limits[0].
    const auto index = static_cast<std::size_t>(channel - 1);
    // Index and channel are captured by value because the functions outlive the loop that makes
    // them.
    fields.push_back({"limits", std::to_string(channel),
                      [index, channel](std::string_view t, S& s) {
                        return ReadLimits(t, s.limits[index], channel);
                      },
                      [index](const S& s) -> std::optional<std::string> {
                        return LimitText(s.limits[index].upper) + ',' +
                               LimitText(s.limits[index].lower);
                      }});
  }
  // Left out when empty, so a station that does not publish keeps a file without them.
  const auto text = [](std::string_view key, std::string S::*member) {
    // The pointer to member lets one reader and writer pair serve each of the text keys below.
    return Field{"mqtt", std::string(key),
                 [member](std::string_view t, S& s) {
                   s.*member = Unquoted(t);
                   return std::string();
                 },
                 [member](const S& s) -> std::optional<std::string> {
                   if ((s.*member).empty()) return std::nullopt;
                   return Quoted(s.*member);
                 }};
  };
  fields.push_back(text("broker", &S::mqttBroker));
  fields.push_back(text("topic", &S::mqttTopic));
  fields.push_back(text("user", &S::mqttUser));
  fields.push_back(text("ca", &S::mqttCaFile));
  return fields;
}

const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = MakeFields();
  return fields;
}

std::string KeyName(const Field& field) {
  return std::string(field.section) + '.' + field.key;
}

}  // namespace

float ScaleOf(Precision precision) {
  return precision == Precision::kTenThousandth ? kFineScale : kDefaultScale;
}

StationLoad LoadStation(const SettingsRead& read) {
  StationLoad load;
  if (!read.error.empty()) {
    load.problems.push_back({0, "", read.error});
    return load;
  }
  for (const IniProblem& problem : read.problems) {
    load.problems.push_back({problem.line, "", problem.what});
  }
  for (const Field& field : Fields()) {
    const std::optional<std::string> text = read.document.Get(field.section, field.key);
    // An absent key is no problem: the default simply stays.
    if (!text) continue;
    if (std::string why = field.read(*text, load.settings); !why.empty()) {
      load.problems.push_back(
          {read.document.LineOf(field.section, field.key), KeyName(field), std::move(why)});
    }
  }
  std::stable_sort(
      load.problems.begin(), load.problems.end(),
      [](const StationProblem& a, const StationProblem& b) { return a.line < b.line; });
  return load;
}

// All or nothing: the first key that cannot be kept gives an error and no text.
StationText FormatStation(const StationSettings& settings) {
  IniDocument document;
  for (const Field& field : Fields()) {
    const std::optional<std::string> text = field.write(settings);
    if (!text) continue;
    // Each text comes back as the value it was written from, so a text the reader takes is
    // the whole check; a value that cannot be written as a line (a line break) is refused too.
    StationSettings check;
    // The reader works on the scratch settings, and Set runs only if it accepts the text. A
    // channel of 0, for instance, is written as "0", fails the reader's lower bound of 1 and stops
    // the save.
    if (!field.read(*text, check).empty() || !document.Set(field.section, field.key, *text)) {
      return {{}, "settings not saved: " + KeyName(field) + " cannot be kept"};
    }
  }
  return {document.Format(), {}};
}

std::string SaveStation(const std::filesystem::path& path, const StationSettings& settings) {
  const StationText formatted = FormatStation(settings);
  // Returning here means that refused settings never reach the disk, and the old file stays.
  if (!formatted.error.empty()) return formatted.error;
  return WriteWholeFile(path, formatted.text);
}

}  // namespace tarvix::settings
