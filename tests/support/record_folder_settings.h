// Window options whose kept record folder is `folder`: the folder is a setting, so a test gives
// it to the window as a station's settings file would.
#pragma once

#include <filesystem>
#include <string>

#include "dialog/tarvix_dlg.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"

namespace tarvix::testing {

// Writes `settingsFile` with `folder` as the record folder and the defaults besides; the error
// of the write, empty when it went well, in *error.
inline dialog::Options RecordingInto(const std::filesystem::path& folder,
                                     const std::filesystem::path& settingsFile,
                                     std::string* error) {
  settings::StationSettings kept;
  kept.recordFolder = settings::PathText(folder);
  *error = settings::SaveStation(settingsFile, kept);
  dialog::Options options;
  options.settingsFile = settingsFile;
  return options;
}

}  // namespace tarvix::testing
