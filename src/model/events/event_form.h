#pragma once
// What the event editor holds while a person edits an event, and the rules
// that turn it into a rule text, a preview and the body it sends: the form
// as typed, in local terms; the rule and the exception dates leave it in
// UTC terms. The editor's widgets only show and change these fields.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "model/events/recurrence.h"
#include "model/json.h"

namespace kivora {

struct EventForm {
  QString nameInput, descriptionInput, locationInput;
  QString intervalInput = QStringLiteral("1");
  QString countInput = QStringLiteral("10");
  QString monthDayInput;
  Instant start{}, end{}, until{};
  QString kind = QStringLiteral("community");
  QString frequency = QStringLiteral("none");  // "none", "DAILY", "WEEKLY", "MONTHLY"
  QString ending = QStringLiteral("never");    // "never", "until", "count"
  std::optional<QString> channelId;
  QStringList weekdays;  // day codes in local terms
  std::vector<Instant> exceptions;  // in the order they were added
  bool ageRestricted = false;
  std::optional<QString> pruneKey;
  // A stored rule this engine does not read: kept, with its exception dates,
  // and sent back as it was unless a recurrence is chosen.
  std::optional<QString> unreadRule;

  // The form of an event record (an empty one for a new event) at `now`.
  static EventForm fromEvent(const Json& event, Instant now);

  // The rule text in UTC terms, absent without recurrence (the unread
  // stored rule while no recurrence is chosen). Throws FormatError.
  std::optional<QString> rule() const;
  // Keeps only the exceptions that are still occurrences, once per start
  // and rule; a rule that does not read changes nothing.
  void pruneExceptions();
  // The next 8 occurrences from now (or the start, when later); empty for a
  // rule or window that does not read.
  std::vector<EventOccurrence> preview(Instant now) const;
  // A new start: the end keeps the duration, a lone weekday that was the
  // old start's follows it, and so does an equal day of month.
  void moveStart(Instant newStart);
  void toggleException(Instant t);

  // "calInvalidRule", "calInvalidFields" or empty when the form may be sent.
  QString refusal() const;
  // The body of the request, in the service's order.
  Json body() const;
};

// The method and path of saving: POST to the guild's events for a new
// event, PATCH to the event otherwise.
struct EventSave {
  QString method;
  QString path;
};
EventSave eventSaveRequest(const Json& event, const QString& guildId);

}  // namespace kivora
