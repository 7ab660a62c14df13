/*
 * Formats family codes and checks finished ones. Both functions share the alphabet test and the
 * two length constants, so a change to either affects writing and checking together.
 */
#include "model/family_code.h"

namespace kivora {

namespace {

constexpr qsizetype kCodeLength = 12;
constexpr qsizetype kGroupLength = 4;

bool inAlphabet(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'2' && u <= u'9') return true;
  return u >= u'A' && u <= u'Z' && u != u'I' && u != u'O';
}

}  // namespace

QString familyCode(const QString& text) {
  QString kept;
  for (const QChar c : text.toUpper()) {
    if (!inAlphabet(c)) continue;
    kept.append(c);
    if (kept.size() == kCodeLength) break;
  }
  QString out;
  for (qsizetype i = 0; i < kept.size(); i += kGroupLength) {
    if (!out.isEmpty()) out.append(QLatin1Char('-'));
    out.append(kept.mid(i, kGroupLength));
  }
  return out;
}

bool completeFamilyCode(const QString& text) {
  if (text.size() != kCodeLength + 2) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Separators fall at indexes 4 and 9, where i + 1 is a multiple of 5. Letters are not
    // upper-cased here, so a lower-case code is not complete.
    const bool separator = (i + 1) % (kGroupLength + 1) == 0;
    if (separator ? text[i] != QLatin1Char('-') : !inAlphabet(text[i])) return false;
  }
  return true;
}

}  // namespace kivora
