#pragma once
// Character classes as the service's rules mean them. QRegularExpression's
// \s, \w and \d and its case folding do not match those meanings (and its "$"
// also matches before a final line break), so the rules spell their classes
// out here and check whole texts without regular expressions where they can.
#include <QString>

namespace kivora::text {

// Whitespace in the sense of the rules: tab, line feed, vertical tab, form
// feed, carriage return, blank, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isSpace(char16_t c);
// The same set for use inside a [...] class of a regular expression.
inline constexpr const char* kSpaceClass =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool isAsciiWord(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_'; }

// True when the whole text is between minLen and maxLen characters long and
// every character passes allowed.
template <typename Pred>
bool wholeText(const QString& s, qsizetype minLen, qsizetype maxLen, Pred allowed) {
  if (s.size() < minLen || s.size() > maxLen) return false;
  for (QChar c : s) {
    if (!allowed(c.unicode())) return false;
  }
  return true;
}

// "^[1-9][0-9]{0,18}$": 1 to 19 ASCII digits without a leading zero.
bool isDecimalId(const QString& s);

// Anything that looks like an e-mail address: "[^\s@]+@[^\s@]+" somewhere.
bool containsAddressLike(const QString& s);

// ASCII-only lower-casing: the rules compare keywords, hosts and extensions
// letter by letter, never through the locale's or Unicode's case folding.
QString asciiLower(const QString& s);

// A text that reaches other people's presence (a game's name, an activity's
// details) without control characters (C0, DEL, C1) or direction marks,
// embeddings, overrides and isolates: it may not reorder or hide what is
// shown around it.
QString withoutControlsOrBidi(const QString& s);

}  // namespace kivora::text
