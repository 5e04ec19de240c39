// Which language the window takes: the rule over --lang, --defaults, the setting and the
// system's, and how each platform tells the system's.
#include "settings/language.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "scoped_env.h"
#endif

namespace tarvix::settings {
namespace {

constexpr Language zh = Language::kChinese;
constexpr Language en = Language::kEnglish;

TEST(Language, ChoosesFlagThenDefaultsThenSettingThenSystem) {
  struct Case {
    std::optional<Language> flag;
    bool defaults;
    std::optional<Language> setting;
    Language system;
    Language chosen;
  };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt, en, en},  // nothing given: the system's
      {std::nullopt, false, std::nullopt, zh, zh},
      {std::nullopt, false, en, zh, en},  // the setting over the system's
      {std::nullopt, false, zh, en, zh},
      {en, false, zh, zh, en},  // --lang over everything
      {zh, false, en, en, zh},
      {std::nullopt, true, std::nullopt, en, zh},  // --defaults: the texts as they have been
      {std::nullopt, true, en, en, zh},
      {en, true, std::nullopt, zh, en},  // --lang wins under --defaults too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseLanguage({c.flag, c.defaults, c.setting}, c.system), c.chosen)
        << "flag " << (c.flag ? LanguageName(*c.flag) : "-") << ", defaults " << c.defaults
        << ", setting " << (c.setting ? LanguageName(*c.setting) : "-") << ", system "
        << LanguageName(c.system);
  }
}

TEST(Language, NamesAreZhAndEn) {
  EXPECT_EQ(LanguageNamed("zh"), zh);
  EXPECT_EQ(LanguageNamed("en"), en);
  for (const char* other : {"", "ZH", "zh_CN", "english", " en"}) {
    EXPECT_EQ(LanguageNamed(other), std::nullopt) << other;
  }
  for (const Language language : {zh, en}) {
    EXPECT_EQ(LanguageNamed(LanguageName(language)), language);
  }
}

TEST(Language, TheFirstLocaleVariableSetDecides) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language language;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, en},
      {nullptr, nullptr, "zh_CN.UTF-8", zh},
      {nullptr, nullptr, "zh_TW.UTF-8", zh},
      {nullptr, nullptr, "zh", zh},
      {nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, "C", en},
      {nullptr, nullptr, "POSIX", en},
      {nullptr, nullptr, "de_DE.UTF-8", en},
      {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", en},  // LC_MESSAGES before LANG
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", zh},
      {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", en},  // LC_ALL before both
      {"zh_CN.GB18030", "C", "C", zh},
      {"", "", "zh_CN.UTF-8", zh},  // set but empty counts as not set
      {"", "C", "zh_CN.UTF-8", en},
      {nullptr, nullptr, "xzh", en},  // "zh" must start the value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.language)
        << (c.lcAll ? c.lcAll : "(unset)") << " / " << (c.lcMessages ? c.lcMessages : "(unset)")
        << " / " << (c.lang ? c.lang : "(unset)");
  }
}

TEST(Language, AWindowsInterfaceLanguageIsChineseByItsPrimaryLanguage) {
  struct Case {
    uint16_t langId;
    Language language;
  };
  const Case cases[] = {
      {0x0804, zh},  // zh-CN
      {0x0404, zh},  // zh-TW
      {0x0C04, zh},  // zh-HK
      {0x1004, zh},  // zh-SG
      {0x7C04, zh},  // zh-Hant
      {0x0409, en},  // en-US
      {0x0411, en},  // ja-JP
      {0x0412, en},  // ko-KR
      {0x0000, en},  // neutral
      {0x0400, en},  // the sublanguage alone is no language
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOfLangId(c.langId), c.language) << std::hex << c.langId;
  }
}

#ifndef _WIN32
TEST(Language, TheSystemsIsReadFromTheEnvironmentInOrder) {
  using tarvix::testing::ScopedEnv;
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", "zh_CN.UTF-8");
  ScopedEnv lang("LANG", "en_US.UTF-8");
  EXPECT_EQ(SystemLanguage(), zh);
  {
    ScopedEnv english("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(SystemLanguage(), en);
  }
  ScopedEnv noMessages("LC_MESSAGES", nullptr);
  EXPECT_EQ(SystemLanguage(), en);
}
#endif

}  // namespace
}  // namespace tarvix::settings
