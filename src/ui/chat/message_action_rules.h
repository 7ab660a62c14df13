#pragma once
// Which actions a message offers and in what order, and the reminder
// choices: pure rules over what the tile knows, table-tested.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivora {

struct MessageActionFacts {
  // The viewer wrote it.
  bool own = false;
  // It carries a library item, or it is a poll.
  bool library = false;
  bool poll = false;
  // It is a reply inside a thread.
  bool threadReply = false;
  // The viewer may manage messages here (bit 0x4).
  bool manageMessages = false;
  // The tile offers threads and the channel has them.
  bool canOpenThread = false;
  // "threadOpen" when the thread has replies, else "threadRespond".
  QString threadAction = QStringLiteral("threadRespond");
  // The tile has a reply action.
  bool canReply = false;
};

// The base list's label keys in their order: thread, "reply", "reaction",
// "edit", "delete", "pin", "copy", "favorite", "remind", "report".
QStringList messageActionLabels(const MessageActionFacts& facts);

// The desktop menu's entries: "reaction" (submenu), "edit", "reply",
// "copy", "pin", "favorite", "remind" (submenu), then the rest in base
// order (thread, "delete", "report"); only what the base list holds.
QStringList desktopMessageActionLabels(const QStringList& base);

struct QuickReaction {
  QString emoji;
  QString shortName;
};
const std::vector<QuickReaction>& quickReactions();

struct ReminderChoice {
  QString label;
  // Minutes from now; -1 for the custom date and time.
  int minutes;
};
const std::vector<ReminderChoice>& reminderChoices();

// The instant a reminder choice names: `now` plus its minutes.
QDateTime reminderAt(const QDateTime& now, int minutes);

// A custom reminder at the chosen local date and time; none (a refusal the
// screen shows) when it is not after `now`.
std::optional<QDateTime> customReminderAt(const QDateTime& now, int year, int month, int day, int hour, int minute);

// The last date the custom reminder's date picker offers.
QDate lastReminderDate(const QDateTime& now);

}  // namespace kivora
