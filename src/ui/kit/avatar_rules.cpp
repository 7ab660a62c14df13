/*
 * Pure calculations for avatars and live marks: initials and their colours, the size of the
 * presence mark, a tolerant reading of viewer counts, and a seed from text. Odd input yields a
 * fallback rather than an error.
 */
#include "ui/kit/avatar_rules.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {

QString firstGrapheme(const QString& word) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  const qsizetype end = finder.toNextBoundary();
  // The finder gives -1 when there is no boundary; the word is then returned whole.
  return end <= 0 ? word : word.left(end);
}

}  // namespace

QString avatarInitials(const QString& name) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  const QStringList words = name.trimmed().split(spaces, Qt::SkipEmptyParts);
  QString out;
  // "ada king lovelace" gives "AK": words after the second are ignored.
  for (qsizetype i = 0; i < words.size() && i < 2; ++i) out += firstGrapheme(words[i]);
  return out.toUpper();
}

QColor avatarInitialsColor(int colorIndex) {
  static const QColor colors[] = {QColor(0xEF, 0xFF, 0x91), QColor(0x8C, 0xE9, 0xE0), QColor(0x91, 0xE3, 0xAC),
                                  QColor(0xFF, 0xAD, 0xA5)};
  // C++ keeps the dividend's sign: -1 % 4 is -1.
  const int n = 4;
  // For -5 the inner remainder is -1, and (-1 + 4) % 4 picks index 3.
  const int index = ((colorIndex % n) + n) % n;
  return colors[index];
}

QColor avatarInitialsInk() { return QColor(0x10, 0x15, 0x2B); }

double presenceSymbolSize(double avatarSize) {
  const KAvatarMetrics& m = kAvatarMetrics;
  return std::clamp(avatarSize * m.presenceShare, m.presenceMin, m.presenceMax);
}

qint64 liveViewerCount(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Casting a double outside the qint64 range is undefined, so huge values, infinities and NaN
    // become 0 first.
    if (!std::isfinite(d) || std::fabs(d) > 9e18) return 0;
    return static_cast<qint64>(std::trunc(d));
  }
  if (value.is_string()) {
    bool ok = false;
    // The whole text must be an integer: " 12 " gives 12, but "12.5" gives 0.
    const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
  }
  return 0;
}

int cosmeticSeed(const QString& reference) {
  int seed = 0;
  // "ab" gives 97 + 98 = 195, and so does "ba": order doesn't matter.
  for (const QChar c : reference) seed += c.unicode();
  return seed;
}

}  // namespace kivora
