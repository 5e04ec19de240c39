/*
 * Reads a number from the start of a text: leading blanks, one optional sign, then ASCII digits.
 * Whatever follows is ignored, and a text with no digits gives zero. Both readers share the
 * helpers for blanks and digits; the integer one clamps as it goes, while the other collects the
 * accepted characters in a string for strtod_l.
 */
#include "ui/text_number.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace tarvix {
namespace {

bool IsBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool IsDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

qsizetype SkipBlanks(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

}  // namespace

int ReadInt(QStringView text) {
  qsizetype i = SkipBlanks(text);
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long magnitude = 0;
  // The magnitude is kept positive, so a negative number may reach 2147483648, one more than a
  // positive one.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Clamping at each digit keeps the product well inside long long however many digits follow:
    // "99999999999" stays at 2147483647.
    magnitude = std::min(limit, magnitude * 10 + (text[i].unicode() - u'0'));
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

double ReadDouble(QStringView text) {
  qsizetype i = SkipBlanks(text);
  std::string number;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  bool anyDigit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    number += static_cast<char>(text[i].unicode());
    anyDigit = true;
  }
  if (i < text.size() && text[i] == u'.') {
    number += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      number += static_cast<char>(text[i].unicode());
      anyDigit = true;
    }
  }
  // A lone sign or point reads as zero, and "-." as -0.0.
  if (!anyDigit) return negative ? -0.0 : 0.0;
  // An exponent counts only with at least one digit: "1e" and "1e+" read as 1.
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
      exponent += static_cast<char>(text[j++].unicode());
    }
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        exponent += static_cast<char>(text[j].unicode());
      }
      number += exponent;
    }
  }
  // The C locale's strtod: exact rounding, and HUGE_VAL or 0 beyond the double's range.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const double value = strtod_l(number.c_str(), nullptr, cLocale);
  // The sign was kept out of the string, so it goes on here; "-0" gives -0.0.
  return negative ? -value : value;
}

}  // namespace tarvix
