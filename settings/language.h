// The window's language: the rule that picks it, and the system's own. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvix::settings {

enum class Language { kChinese, kEnglish };

// "zh" and "en", as --lang and the settings file spell them; nullopt for any other name.
std::string_view LanguageName(Language language);
std::optional<Language> LanguageNamed(std::string_view name);

// What the choice is made from.
struct LanguageChoice {
  std::optional<Language> flag;     // --lang
  bool defaults = false;            // --defaults: the window's texts as they have always been
  std::optional<Language> setting;  // kept in the settings file
};

// --lang, else Chinese under --defaults, else the setting, else `system`.
Language ChooseLanguage(const LanguageChoice& choice, Language system);

// The system's language, Chinese or English: on Linux that of LanguageOfLocale over LC_ALL,
// LC_MESSAGES and LANG; on Windows that of the user's interface language.
Language SystemLanguage();

// The platforms' rules over their raw values, testable on any platform. The first of the three
// variables that is set and not empty decides, as it decides the messages' locale: a value that
// starts with "zh" is Chinese, any other (C, POSIX, en_US.UTF-8) and none at all English.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
// A Windows LANGID is Chinese when its primary language (its low ten bits) is LANG_CHINESE.
Language LanguageOfLangId(uint16_t langId);

}  // namespace tarvix::settings
