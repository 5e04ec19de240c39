#include "dialog/window_language.h"

#include "res/texts.h"
#include "settings/settings_file.h"
#include "settings/station_settings.h"

namespace tarvix::dialog {

settings::Language UseStartLanguage(const Options& options) {
  settings::LanguageChoice choice;
  choice.flag = options.language;
  choice.defaults = !options.settingsFile.has_value();
  // Read again by the window's start; the controls need their texts before that.
  if (!choice.flag && options.settingsFile && !options.settingsFile->empty()) {
    choice.setting =
        settings::LoadStation(settings::ReadSettingsFile(*options.settingsFile)).settings.language;
  }
  const settings::Language language = settings::ChooseLanguage(choice, settings::SystemLanguage());
  res::UseLanguage(language);
  return language;
}

}  // namespace tarvix::dialog
