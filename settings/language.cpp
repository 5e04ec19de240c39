/*
 * Turns raw language names, locale variables and Windows language ids into one of two languages,
 * with English as the fallback for a system value that is not Chinese.
 */
#include "settings/language.h"

namespace tarvix::settings {
namespace {

constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kLangChinese = 0x04;

}  // namespace

std::string_view LanguageName(Language language) {
  return language == Language::kChinese ? "zh" : "en";
}

std::optional<Language> LanguageNamed(std::string_view name) {
  if (name == "zh") return Language::kChinese;
  if (name == "en") return Language::kEnglish;
  return std::nullopt;
}

Language ChooseLanguage(const LanguageChoice& choice, Language system) {
  if (choice.flag) return *choice.flag;
  if (choice.defaults) return Language::kChinese;
  return choice.setting.value_or(system);
}

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    // The first value with text ends the search: LC_ALL=C beside LANG=zh_CN.UTF-8 gives English.
    return std::string_view(value).starts_with("zh") ? Language::kChinese : Language::kEnglish;
  }
  return Language::kEnglish;
}

Language LanguageOfLangId(uint16_t langId) {
  // 0x0804 masks to 0x004 and is Chinese; 0x0409 masks to 0x009 and is English.
  return (langId & kPrimaryLanguageMask) == kLangChinese ? Language::kChinese : Language::kEnglish;
}

}  // namespace tarvix::settings
