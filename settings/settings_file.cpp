#include "settings/settings_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tarvix::settings {

bool ValidProfileName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

SettingsRead ReadSettingsFile(const std::filesystem::path& path) {
  SettingsRead read;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return read;
  read.found = true;
  if (!std::filesystem::is_regular_file(status)) {
    read.error = "not a regular file";
    return read;
  }
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    read.error = error.message();
    return read;
  }
  if (size > kMaxSettingsFileSize) {
    read.error = "larger than 1 MiB";
    return read;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    read.error = "cannot be read";
    return read;
  }
  // No line of a UTF-16 file (Notepad's "Unicode") would read, and a save would then replace
  // all of it with the defaults: such a file is left whole instead.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    read.error = "UTF-16 text, not UTF-8";
    return read;
  }
  read.document = IniDocument::Parse(text, &read.problems);
  return read;
}

std::string CheckWritable(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error)
    return "cannot make the folder " + PathText(path.parent_path()) + ": " + error.message();
  // Made and removed, never synced: this runs at every start-up, and a save needs no more of the
  // folder than that.
  std::filesystem::path probe = path;
  probe += ".probe";
  if (!std::ofstream(probe, std::ios::binary)) {
    return "cannot write in the folder " + PathText(path.parent_path());
  }
  std::filesystem::remove(probe, error);
  return {};
}

}  // namespace tarvix::settings
