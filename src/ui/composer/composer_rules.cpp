/*
 * Works on plain strings and records without touching the composer's state, so the same input
 * gives the same result. Completion goes in two steps that share one expression:
 * composerSuggestions finds the trigger ending the text and lists matches, and applySuggestion
 * finds that trigger again and puts the chosen value in its place. Both must therefore be given
 * the same text. The remaining functions classify refusal codes, build a send's nonce and join a
 * refused draft with newer text.
 */
#include "ui/composer/composer_rules.h"

#include <QRegularExpression>

namespace kivora {

namespace {

// Group 1 is the trigger and group 2 the query, which may be empty but holds no whitespace or
// further trigger. "hi @an" gives "@" and "an"; "hi @an " gives no match, since the blank ends the
// query.
const QRegularExpression& triggerExpression() {
  static const QRegularExpression expression(QStringLiteral("([@#:])([^\\s@#:]*)$"));
  return expression;
}

struct QuickEmoji {
  const char* name;
  const char* emoji;
};

// Has exactly kMaxSuggestions entries, so the loop over it needs no cap; a longer table would.
constexpr QuickEmoji kQuickEmoji[] = {
    {"sparkles", "\u2728"}, {"heart", "\U0001F49B"}, {"wave", "\U0001F44B"},
    {"fire", "\U0001F525"}, {"leaf", "\U0001F33F"},
};

// Case-blind containment of an already lower-cased query, without making a
// lower-cased copy of every name a keystroke looks at.
bool containsQuery(const QString& name, const QString& query) {
  return query.isEmpty() || name.contains(query, Qt::CaseInsensitive);
}

}  // namespace

QList<Suggestion> composerSuggestions(const QString& text, const std::vector<Json>& members,
                                      const QList<Channel>& channels) {
  QList<Suggestion> out;
  const QRegularExpressionMatch match = triggerExpression().match(text);
  if (!match.hasMatch()) return out;
  // Safe to take the front: after a match group 1 holds exactly one character.
  const QChar trigger = match.capturedView(1).front();
  const QString query = match.captured(2).toLower();
  if (trigger == QLatin1Char('@')) {
    for (const Json& member : members) {
      const Json& user = field(member, "user");
      const Json& display = field(user, "display_name");
      // The username is used only when display_name is not a string.
      const QString name = display.is_string() ? string(display) : stringAt(user, "username");
      if (!containsQuery(name, query)) continue;
      out.append({name, QStringLiteral("<@") + stringAt(user, "id") + QLatin1Char('>')});
      if (out.size() == kMaxSuggestions) break;
    }
  } else if (trigger == QLatin1Char('#')) {
    for (const Channel& channel : channels) {
      if (channel.type() == QLatin1String("category")) continue;
      const QString name = channel.name();
      if (!containsQuery(name, query)) continue;
      out.append({name, QStringLiteral("<#") + channel.id() + QLatin1Char('>')});
      if (out.size() == kMaxSuggestions) break;
    }
  } else {
    for (const QuickEmoji& e : kQuickEmoji) {
      const QString name = QString::fromLatin1(e.name);
      // Case-sensitive is enough, as the query is lower-cased and the table's names are
      // lower-case: ":FI" finds "fire".
      if (!name.contains(query)) continue;
      const QString emoji = QString::fromUtf8(e.emoji);
      out.append({emoji + QLatin1Char(' ') + name, emoji});
    }
  }
  return out;
}

QString applySuggestion(const QString& text, const QString& value) {
  const QRegularExpressionMatch match = triggerExpression().match(text);
  if (!match.hasMatch()) return text;
  // "hi @an" with "<@42>" becomes "hi <@42> ". The last part is usually empty, but `$` also
  // matches before a final line break, which is kept this way.
  return text.left(match.capturedStart(0)) + value + QLatin1Char(' ') + text.mid(match.capturedEnd(0));
}

bool isDmRefusalCode(const QString& code) {
  return code == QLatin1String("dm_friends_only") || code == QLatin1String("dm_server_members_only") ||
         code == QLatin1String("dm_blocked") || code == QLatin1String("dm_teen_friends_only");
}

QString messageNonce(const QString& userId, qint64 micros) {
  return userId + QLatin1Char('-') + QString::number(micros);
}

QString restoredComposerText(const QString& refused, const QString& current) {
  if (refused.isEmpty()) return current;
  if (current.isEmpty()) return refused;
  return refused + QLatin1Char('\n') + current;
}

}  // namespace kivora
