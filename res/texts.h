// The window's texts in the language chosen at start-up: one catalogue per language, keyed by
// TextId (res/text_ids.h says how a text is added). Chinese until UseLanguage says otherwise.
// UseLanguage runs at start-up, before the window is built; lookups are safe from any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "res/text_ids.h"
#include "settings/language.h"

namespace tarvix::res {

void UseLanguage(settings::Language language);
settings::Language CurrentLanguage();

// The text in the current language; it lives as long as the program.
std::string_view Text(TextId id);
// The text with %1 to %9 replaced by the values in order; "%%" is one "%". A placeholder
// without its value stays as written, so that a missing value shows instead of vanishing.
std::string Format(TextId id, std::initializer_list<std::string_view> values);

// A template's text: a text of the catalogue, or one that is the same in every language (a
// channel's number, a custom control's class text) written as it is.
struct TemplateText {
  constexpr TemplateText() = default;
  constexpr TemplateText(TextId text) : id(text), translated(true) {}  // NOLINT: as data
  constexpr TemplateText(const char* same) : literal(same) {}          // NOLINT: as data
  TextId id = TextId::kCount;
  bool translated = false;
  std::string_view literal;
};
std::string_view Text(const TemplateText& text);

}  // namespace tarvix::res
