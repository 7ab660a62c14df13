/*
 * Turns a key label into a virtual-key code by trying function keys, then single characters, then
 * a few fixed names.
 */
#include "model/virtual_key.h"

namespace kivora {

namespace {

constexpr int kUnknownKey = 124;

bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool asciiUpper(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

// "F" and 1 to 24 written without a leading zero; 0 for anything else.
int functionKeyNumber(const QString& upper) {
  if (upper.size() < 2 || upper.size() > 3 || upper[0] != QLatin1Char('F')) return 0;
  if (upper[1] == QLatin1Char('0')) return 0;
  int number = 0;
  // "F12" runs 1, then 1 * 10 + 2 = 12. The size limit above keeps the number to two digits.
  for (qsizetype i = 1; i < upper.size(); ++i) {
    if (!asciiDigit(upper[i])) return 0;
    number = number * 10 + (upper[i].unicode() - '0');
  }
  return number >= 1 && number <= 24 ? number : 0;
}

}  // namespace

int virtualKeyFor(const QString& label) {
  const QString upper = label.toUpper();
  // "F" alone is too short to be a function key, gets 0 here and falls through to the letter
  // branch as 70.
  if (const int number = functionKeyNumber(upper)) return 111 + number;
  if (upper.size() == 1 && (asciiUpper(upper[0]) || asciiDigit(upper[0]))) return upper[0].unicode();
  if (upper == QLatin1String("SPACE")) return 32;
  if (upper == QLatin1String("CAPS LOCK")) return 20;
  if (upper == QLatin1String("MOUSE4")) return 5;
  if (upper == QLatin1String("MOUSE5")) return 6;
  return kUnknownKey;
}

}  // namespace kivora
