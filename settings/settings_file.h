// Where a station keeps its settings, and how the file is read and replaced. UI thread.
//
// Failures are values: a file that cannot be read gives an empty document and the reason; a
// save that fails leaves the old file as it was and says why. A save never leaves a torn file:
// the new text goes to a file beside the old one, reaches the disk, and is then renamed over it,
// so whoever reads the file (or a later start after a crash) finds the old text or the new.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_document.h"

namespace tarvix::settings {

// A path as UTF-8, for messages, whatever the platform's own encoding of it.
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Larger files are no settings of ours; reading one is refused rather than held in memory.
inline constexpr std::uintmax_t kMaxSettingsFileSize = 1 << 20;

// A profile name goes into a file name, so it is held to letters, digits, '-' and '_' (1 to 64
// of them): no name can reach another folder.
bool ValidProfileName(std::string_view name);

// The settings file of this user: $XDG_CONFIG_HOME/Tarvix (~/.config/Tarvix when that is unset
// or not an absolute path) on Linux, %APPDATA%\Tarvix on Windows; tarvix.ini, or
// tarvix-PROFILE.ini for a profile. Empty when neither variable gives a folder or the profile
// name is not valid.
std::filesystem::path SettingsPath(std::string_view profile = {});

struct SettingsRead {
  IniDocument document;
  std::vector<IniProblem> problems;  // lines that were skipped
  bool found = false;                // false for a file that does not exist (no error then)
  std::string error;                 // the file exists and could not be read
};

SettingsRead ReadSettingsFile(const std::filesystem::path& path);

// Writes `text` as the file's new content, making its folder when it is missing. The error, or
// empty on success.
std::string WriteWholeFile(const std::filesystem::path& path, std::string_view text);

// Whether a file could be saved at `path` as WriteWholeFile saves it: a file of its own made
// beside it and removed again, so that the file itself is left alone; makes the folder when it
// is missing, as the first save would. The error, or empty when it could.
std::string CheckWritable(const std::filesystem::path& path);

}  // namespace tarvix::settings
