/*
 * Tests and rewrites text by walking it directly, keeping no state between calls. Most of the
 * tests read UTF-16 code units, while withoutControlsOrBidi goes through UCS-4, so a character
 * beyond U+FFFF is judged and copied whole.
 */
#include "model/text_rules.h"

namespace kivora::text {

bool isSpace(char16_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isDecimalId(const QString& s) {
  // The empty test comes first so that s[0] exists. A lone "0" is refused as well.
  if (s.isEmpty() || s.size() > 19 || s[0] == u'0') return false;
  return wholeText(s, 1, 19, isAsciiDigit);
}

bool containsAddressLike(const QString& s) {
  const qsizetype n = s.size();
  // The bounds leave out the first and last character, so both neighbours exist: "a@b" matches at
  // i = 1, "a@" never enters the loop.
  for (qsizetype i = 1; i + 1 < n; ++i) {
    if (s[i] != u'@') continue;
    const char16_t before = s[i - 1].unicode();
    const char16_t after = s[i + 1].unicode();
    if (before != u'@' && !isSpace(before) && after != u'@' && !isSpace(after)) return true;
  }
  return false;
}

QString asciiLower(const QString& s) {
  QString out = s;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') c = QChar(u + 32);
  }
  return out;
}

namespace {

bool controlOrBidi(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x061C || c == 0x200E || c == 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  return c >= 0x2066 && c <= 0x2069;
}

}  // namespace

QString withoutControlsOrBidi(const QString& s) {
  QString kept;
  kept.reserve(s.size());
  for (char32_t c : s.toUcs4())
    if (!controlOrBidi(c)) kept.append(QString::fromUcs4(&c, 1));
  return kept;
}

}  // namespace kivora::text
