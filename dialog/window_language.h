// The window's language, chosen once at start-up before any control is built: --lang, else
// Chinese under --defaults, else the settings file's, else the system's.
#pragma once

#include "dialog/tarvix_dlg.h"
#include "settings/language.h"

namespace tarvix::dialog {

// Chooses the language for `options` and makes it the texts' (res::UseLanguage). UI thread,
// before the window is built.
settings::Language UseStartLanguage(const Options& options);

}  // namespace tarvix::dialog
