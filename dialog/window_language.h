// The window's language, chosen once at start-up before any control is built: --lang, else
// Chinese under --defaults, else the settings file's, else the system's.
#pragma once

#include <filesystem>
#include <optional>

#include "settings/language.h"

namespace tarvix::dialog {

// Chooses the language and makes it the texts' (res::UseLanguage). `flag` and `settingsFile`
// as the window's Options have them: no file under --defaults, an empty path when there is no
// folder for one. UI thread, before the window is built.
settings::Language UseStartLanguage(std::optional<settings::Language> flag,
                                    const std::optional<std::filesystem::path>& settingsFile);

}  // namespace tarvix::dialog
