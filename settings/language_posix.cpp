/*
 * Hands the environment's locale variables to LanguageOfLocale, highest precedence first.
 */
#include <cstdlib>

#include "settings/language.h"

namespace tarvix::settings {

Language SystemLanguage() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace tarvix::settings
