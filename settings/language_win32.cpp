/*
 * Passes the user's display language to LanguageOfLangId, whose constants are checked against the
 * Windows headers at compile time.
 */
#include <windows.h>

#include "settings/language.h"

namespace tarvix::settings {

static_assert(LANG_CHINESE == 0x04 && PRIMARYLANGID(0xFFFF) == 0x3FF,
              "LanguageOfLangId reads a LANGID by these values");

Language SystemLanguage() {
  return LanguageOfLangId(GetUserDefaultUILanguage());
}

}  // namespace tarvix::settings
