// Whether a text holds a character of the CJK ranges: ideographs and their extensions,
// radicals, kana, bopomofo, hangul, CJK punctuation and the full-width forms ("：", "，").
// Also the window's language for one test, put back after it.
#pragma once

#include <cstdint>
#include <string_view>

#include "res/texts.h"

namespace tarvix::testing {

inline bool IsCjk(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  constexpr Range kRanges[] = {
      {0x1100, 0x11FF},    // hangul jamo
      {0x2E80, 0x2FDF},    // radicals
      {0x3000, 0x303F},    // symbols and punctuation
      {0x3040, 0x31FF},    // kana, bopomofo, hangul compatibility
      {0x3200, 0x4DBF},    // enclosed, compatibility, extension A
      {0x4E00, 0x9FFF},    // unified ideographs
      {0xA960, 0xA97F},    // hangul jamo extended
      {0xAC00, 0xD7FF},    // hangul syllables
      {0xF900, 0xFAFF},    // compatibility ideographs
      {0xFE30, 0xFE4F},    // compatibility forms
      {0xFF00, 0xFFEF},    // half-width and full-width forms
      {0x20000, 0x3FFFF},  // the supplementary ideographic planes
  };
  for (const Range& range : kRanges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// UTF-8; a byte that starts no valid sequence counts as CJK, so that a broken text is not
// taken for a clean one.
inline bool HasCjk(std::string_view utf8) {
  for (std::size_t k = 0; k < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[k]);
    const int length = lead < 0x80         ? 1
                       : lead >> 5 == 0x6  ? 2
                       : lead >> 4 == 0xE  ? 3
                       : lead >> 3 == 0x1E ? 4
                                           : 0;
    if (length == 0 || k + static_cast<std::size_t>(length) > utf8.size()) return true;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[k + static_cast<std::size_t>(i)]);
      if (next >> 6 != 0x2) return true;
      c = (c << 6) | (next & 0x3F);
    }
    if (IsCjk(c)) return true;
    k += static_cast<std::size_t>(length);
  }
  return false;
}

class LanguageScope {
 public:
  explicit LanguageScope(settings::Language language) : before_(res::CurrentLanguage()) {
    res::UseLanguage(language);
  }
  ~LanguageScope() { res::UseLanguage(before_); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  settings::Language before_;
};

}  // namespace tarvix::testing
