/*
 * Works out, without touching widgets or state, which label keys a message offers, how the desktop
 * menu reorders them and which instants a reminder may name. The desktop order is computed from
 * the base list's labels, so a condition tested there holds in both.
 */
#include "ui/chat/message_action_rules.h"

namespace kivora {

QStringList messageActionLabels(const MessageActionFacts& f) {
  QStringList out;
  if (f.canOpenThread) out << f.threadAction;
  if (f.canReply) out << QStringLiteral("reply");
  out << QStringLiteral("reaction");
  if (f.own && !f.library && !f.poll) out << QStringLiteral("edit");
  if (f.own || f.manageMessages) out << QStringLiteral("delete");
  if (!f.threadReply && f.manageMessages) out << QStringLiteral("pin");
  out << QStringLiteral("copy") << QStringLiteral("favorite") << QStringLiteral("remind") << QStringLiteral("report");
  return out;
}

QStringList desktopMessageActionLabels(const QStringList& base) {
  QStringList out;
  QStringList placed;
  if (base.contains(QStringLiteral("reaction"))) {
    out << QStringLiteral("reaction");
    placed << QStringLiteral("reaction");
  }
  // A label goes into `placed` whether or not the base list has it; the last loop appends what is
  // left. From threadOpen, reaction, copy, delete comes reaction, copy, threadOpen, delete.
  for (const char* label : {"edit", "reply", "copy", "pin", "favorite"}) {
    const QString key = QString::fromLatin1(label);
    if (base.contains(key)) out << key;
    placed << key;
  }
  if (base.contains(QStringLiteral("remind"))) out << QStringLiteral("remind");
  placed << QStringLiteral("remind");
  for (const QString& label : base)
    if (!placed.contains(label)) out << label;
  return out;
}

const std::vector<QuickReaction>& quickReactions() {
  static const std::vector<QuickReaction> reactions = {
      {QString::fromUtf8("\xF0\x9F\x91\x8D"), QStringLiteral("thumbsup")},
      {QString::fromUtf8("\xF0\x9F\x92\x9B"), QStringLiteral("yellow_heart")},
      {QString::fromUtf8("\xF0\x9F\x98\x82"), QStringLiteral("joy")},
      {QString::fromUtf8("\xF0\x9F\x94\xA5"), QStringLiteral("fire")},
      {QString::fromUtf8("\xF0\x9F\x8E\x89"), QStringLiteral("tada")},
      {QString::fromUtf8("\xF0\x9F\x91\x80"), QStringLiteral("eyes")},
  };
  return reactions;
}

const std::vector<ReminderChoice>& reminderChoices() {
  static const std::vector<ReminderChoice> choices = {
      {QStringLiteral("remind20"), 20},   {QStringLiteral("remind60"), 60}, {QStringLiteral("remind180"), 180},
      {QStringLiteral("tomorrow"), 1440}, {QStringLiteral("custom"), -1},
  };
  return choices;
}

// Widened before the multiplication so that the product cannot overflow an int; 1440 minutes give
// 86,400 seconds, a day of elapsed time.
QDateTime reminderAt(const QDateTime& now, int minutes) { return now.addSecs(qint64(minutes) * 60); }

std::optional<QDateTime> customReminderAt(const QDateTime& now, int year, int month, int day, int hour, int minute) {
  const QDate date(year, month, day);
  const QTime time(hour, minute);
  // QDate and QTime accept impossible values such as 31 February and report them as invalid.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QDateTime at(date, time, Qt::LocalTime);
  // A reminder that would be due at once (or in the past) is refused
  // rather than sent: the service would ring it immediately.
  if (!at.isValid() || at <= now) return std::nullopt;
  return at;
}

// 365 days of 86,400 seconds: from 10 January 2024, in a leap year, this gives 9 January 2025.
QDate lastReminderDate(const QDateTime& now) { return now.addSecs(31'536'000).toLocalTime().date(); }

}  // namespace kivora
