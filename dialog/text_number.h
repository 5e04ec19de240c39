// Numbers from edit texts, read as the Windows runtime's _wtoi and _wtof read them:
// leading blanks skipped, an optional sign, then digits up to the first other character
// ("12abc" is 12, "abc" is 0). Locale-independent: the decimal mark is always a full stop.
// Texts are UTF-8: a character beyond ASCII is never a blank, sign or digit, as in the wide
// runtime's reading of the same text.
#pragma once

#include <string_view>

namespace tarvix {

// As _wtoi. Out-of-range numbers saturate at INT_MIN and INT_MAX, so an over-long entry can
// never wrap into an accepted range.
int ReadInt(std::string_view text);

// As _wtof: digits, an optional fraction and an optional exponent. A number too large for a
// double gives +-infinity (refused by every range check); one too small gives +-0.
double ReadDouble(std::string_view text);

}  // namespace tarvix
