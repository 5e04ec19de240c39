/*
 * Serves the window's texts from one of two catalogues, picked by a process-wide atomic language.
 * Text reads that language afresh on each call, so a view handed out before UseLanguage keeps its
 * old words. Format and the TemplateText overload both go through it.
 */
#include "res/texts.h"

#include <atomic>

#include "res/catalogue.h"

namespace tarvix::res {
namespace {

std::atomic<settings::Language> language{settings::Language::kChinese};

}  // namespace

void UseLanguage(settings::Language chosen) {
  language.store(chosen);
}

settings::Language CurrentLanguage() {
  return language.load();
}

std::string_view Text(TextId id) {
  const Catalogue& texts =
      CurrentLanguage() == settings::Language::kEnglish ? EnglishCatalogue() : ChineseCatalogue();
  const auto at = static_cast<std::size_t>(id);
  return at < texts.size() ? texts[at] : std::string_view();
}

std::string Format(TextId id, std::initializer_list<std::string_view> values) {
  const std::string_view pattern = Text(id);
  std::string text;
  text.reserve(pattern.size() + 16 * values.size());
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    // Past the end the look-ahead is '\0', so a final "%" is kept as written. Just one digit
    // counts: "%10" is value 1 followed by "0".
    const char next = k + 1 < pattern.size() ? pattern[k + 1] : '\0';
    if (pattern[k] == '%' && next == '%') {
      text += '%';
      ++k;
    } else if (pattern[k] == '%' && next >= '1' && next <= '9' &&
               static_cast<std::size_t>(next - '1') < values.size()) {
      text += values.begin()[next - '1'];
      ++k;
    } else {
      text += pattern[k];
    }
  }
  return text;
}

std::string_view Text(const TemplateText& text) {
  return text.translated ? Text(text.id) : text.literal;
}

}  // namespace tarvix::res
