/*
 * Settles the language and makes it current for the texts, reading the settings file only when no
 * flag was given.
 */
#include "dialog/window_language.h"

#include "res/texts.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

settings::Language UseStartLanguage(std::optional<settings::Language> flag,
                                    const std::optional<std::filesystem::path>& settingsFile) {
  settings::LanguageChoice choice;
  choice.flag = flag;
  // A missing path means defaults; an empty one does not, and only skips the file, so that
  // choice.setting stays as constructed.
  choice.defaults = !settingsFile.has_value();
  // Read again by the window's start; the controls need their texts before that.
  if (!choice.flag && settingsFile && !settingsFile->empty()) {
    choice.setting =
        settings::LoadStation(settings::ReadSettingsFile(*settingsFile)).settings.language;
  }
  const settings::Language language = settings::ChooseLanguage(choice, settings::SystemLanguage());
  res::UseLanguage(language);
  return language;
}

}  // namespace tarvix::dialog
