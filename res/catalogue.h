// How a language's catalogue is written: one entry per text id, in any order. MakeCatalogue
// runs at compile time and refuses a catalogue that lacks an id or names one twice.
#pragma once

#include <array>
#include <string_view>

#include "res/text_ids.h"

namespace tarvix::res {

struct CatalogueEntry {
  TextId id;
  std::string_view text;  // UTF-8
};

using Catalogue = std::array<std::string_view, kTextCount>;

template <std::size_t n>
consteval Catalogue MakeCatalogue(const CatalogueEntry (&entries)[n]) {
  Catalogue texts{};
  std::array<bool, kTextCount> seen{};
  for (const CatalogueEntry& entry : entries) {
    const auto at = static_cast<std::size_t>(entry.id);
    if (at >= kTextCount || seen[at]) throw "a text id named twice, or kCount";
    seen[at] = true;
    texts[at] = entry.text;
  }
  for (const bool found : seen) {
    if (!found) throw "a text id without its text";
  }
  return texts;
}

// The two catalogues, each in a file of its own.
const Catalogue& ChineseCatalogue();
const Catalogue& EnglishCatalogue();

}  // namespace tarvix::res
