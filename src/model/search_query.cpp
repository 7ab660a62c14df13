/*
 * Turns typed search text into query parameters. One expression finds the word:value filters,
 * keyOf() maps both languages onto the same keys, and each value is checked before it is taken out
 * of the text. Refused filters stay in the free text, except that a malformed date throws and
 * gives no query at all. What remains becomes "q".
 */
#include "model/search_query.h"

#include <QDate>
#include <QRegularExpression>

#include "model/format_error.h"
#include "model/text_rules.h"

namespace kivora {

namespace {

// Filter words ignore ASCII case only: Unicode case folding would also read
// "ſrom" or a Kelvin sign as filter words.
QString asciiCaseless(const char* word) {
  // Builds one two-letter class per character: "from" becomes "[fF][rR][oO][mM]".
  QString out;
  for (const char* p = word; *p; ++p) {
    const QChar c = QLatin1Char(*p);
    out += QLatin1Char('[') + c + c.toUpper() + QLatin1Char(']');
  }
  return out;
}

// Group 1 is the start or the whitespace before the filter, which keeps "xfrom:1" from matching;
// group 2 is the word and group 3 the value, up to the next whitespace.
const QRegularExpression& filters() {
  static const QRegularExpression re = [] {
    QStringList words;
    for (const char* w : {"from", "de", "in", "em", "has", "tem", "before", "antes", "after", "depois"}) {
      words << asciiCaseless(w);
    }
    const QString space = QLatin1String(text::kSpaceClass);
    return QRegularExpression(QStringLiteral("(^|[") + space + QStringLiteral("])(") + words.join(u'|') +
                              QStringLiteral("):([^") + space + QStringLiteral("]+)"));
  }();
  return re;
}

QString keyOf(const QString& word) {
  const QString w = text::asciiLower(word);
  if (w == QLatin1String("from") || w == QLatin1String("de")) return QStringLiteral("author_id");
  if (w == QLatin1String("in") || w == QLatin1String("em")) return QStringLiteral("channel_id");
  if (w == QLatin1String("has") || w == QLatin1String("tem")) return QStringLiteral("has");
  if (w == QLatin1String("before") || w == QLatin1String("antes")) return QStringLiteral("before");
  // Reached only by "after" and "depois", as filters() matches no other words; a word added there
  // needs its own case here.
  return QStringLiteral("after");
}

// At most the largest signed 64-bit integer: 19 digits compare as texts.
bool isSearchableId(const QString& v) {
  // Shorter ids pass at once. At 19 digits text order equals numeric order, so
  // "9223372036854775808" fails on its last digit.
  return text::isDecimalId(v) && (v.size() < 19 || v <= QLatin1String("9223372036854775807"));
}

// "YYYY-MM-DD" in ASCII digits naming a real day of a year from 1 on.
bool isCalendarDate(const QString& v) {
  if (v.size() != 10 || v[4] != u'-' || v[7] != u'-') return false;
  // The digit check comes before toInt(), which would also accept a sign.
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!text::isAsciiDigit(v[i].unicode())) return false;
  }
  const QDate d(v.left(4).toInt(), v.mid(5, 2).toInt(), v.mid(8, 2).toInt());
  // "2023-02-30" has the right shape but makes an invalid QDate.
  return d.isValid() && d.year() >= 1;
}

}  // namespace

OrderedMap<QString, QString> searchQuery(const QString& text, const std::optional<QString>& authorId,
                                         const std::optional<QString>& channelId,
                                         const std::optional<QString>& guildId) {
  OrderedMap<QString, QString> out;
  if (guildId) out.insert(QStringLiteral("guild_id"), *guildId);

  QString rest;
  qsizetype at = 0;
  auto it = filters().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    QString key = keyOf(m.captured(2));
    const QString value = m.captured(3);
    bool accepted = !value.contains(QLatin1String("://"));
    if (accepted && (key == QLatin1String("author_id") || key == QLatin1String("channel_id"))) {
      accepted = isSearchableId(value);
    }
    // Only a value with a hyphen is read as a date and moves to the "_date" key; "before:123"
    // keeps the plain "before".
    if (accepted && (key == QLatin1String("before") || key == QLatin1String("after")) && value.contains(u'-')) {
      if (!isCalendarDate(value)) throw FormatError("searchInvalidDate");
      key += QLatin1String("_date");
    }
    // Leaving at unmoved is what keeps it: the next slice copied into rest starts before this
    // match.
    if (!accepted) continue;  // stays in the free text
    out.insert(key, value);
    // For "cats from:12 now" the word starts at 5, so rest takes "cats " and at becomes 12; the
    // tail adds " now". Both spaces remain, as trimmed() only touches the ends.
    rest += QStringView(text).mid(at, m.capturedStart(2) - at);  // keeps the whitespace before it
    at = m.capturedEnd();
  }
  rest += QStringView(text).mid(at);

  // The pickers' ids use the same keys as the typed filters but do not pass through
  // isSearchableId().
  if (authorId) out.insert(QStringLiteral("author_id"), *authorId);
  if (channelId) out.insert(QStringLiteral("channel_id"), *channelId);
  // Set on every return, and empty when the text held nothing but accepted filters.
  out.insert(QStringLiteral("q"), rest.trimmed());
  return out;
}

}  // namespace kivora
