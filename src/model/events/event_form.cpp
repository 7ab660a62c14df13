/*
 * Fills the editor's form from an event record, keeps dependent fields in step while it is edited,
 * and turns it back into a request. Stored rules are converted to local terms on the way in, and
 * rule() converts them back to UTC. pruneExceptions, preview, refusal and body all build on
 * rule(). Since body() lets its FormatError through, refusal() should come back empty before
 * body() is called.
 */
#include "model/events/event_form.h"

#include "model/api_path.h"
#include "model/events/calendar_entry.h"
#include "model/format_error.h"

namespace kivora {

using namespace std::chrono;

namespace {

// dayOfWeek() counts from 1 for Monday, while the codes are indexed from 0.
QString localWeekdayCode(Instant t) { return dayCodes()[localDate(t).dayOfWeek() - 1]; }

// At least three fraction digits are always written: a whole second ends in ".000Z", and six
// digits appear only when the microseconds need them.
QString stampOf(Instant t) { return isoUtc(t, t.time_since_epoch().count() % 1000 == 0 ? 3 : 6); }

// Only null moves on to the second key; an empty first text is kept.
QString textOr(const Json& event, const char* first, const char* second) {
  return field(event, first).is_null() ? stringAt(event, second) : stringAt(event, first);
}

}  // namespace

EventForm EventForm::fromEvent(const Json& event, Instant now) {
  EventForm f;
  f.nameInput = textOr(event, "name_base", "name");
  f.descriptionInput = textOr(event, "description_base", "description");
  f.locationInput = stringAt(event, "location");
  f.start = readEventInstant(field(event, "starts_at")).value_or(now + hours(24));
  f.end = readEventInstant(field(event, "ends_at")).value_or(f.start + hours(1));
  f.until = f.start + hours(24 * 90);
  f.kind = calendar::eventKind(event);
  if (field(event, "channel_id").is_string()) f.channelId = stringAt(event, "channel_id");
  f.ageRestricted = isTrue(event, "age_restricted");
  // The day of month and weekday start out from the event's own start, so they fit when a
  // recurrence is chosen later. A stored rule overwrites them below.
  f.monthDayInput = QString::number(localDate(f.start).day());
  f.weekdays = {localWeekdayCode(f.start)};
  f.exceptions = eventExceptionDates(event);
  const Json& stored = field(event, "rrule");
  if (stored.is_string() && !string(stored).isEmpty()) {
    try {
      // Reading and converting come before any field is set. If either throws, frequency is still
      // "none", and that is what makes rule() return the unread text.
      const RRule rule = RRule::parse(string(stored)).inLocalTime(f.start);
      f.frequency = rule.freq();
      f.intervalInput = QString::number(rule.interval());
      if (rule.byDay()) f.weekdays = *rule.byDay();
      if (rule.byMonthDay()) f.monthDayInput = QString::number(*rule.byMonthDay());
      if (rule.count()) {
        f.ending = QStringLiteral("count");
        f.countInput = QString::number(*rule.count());
      }
      if (rule.until()) {
        f.ending = QStringLiteral("until");
        f.until = *rule.until();
      }
    } catch (const FormatError&) {
      f.unreadRule = string(stored);
    }
  }
  return f;
}

std::optional<QString> EventForm::rule() const {
  if (frequency == u"none") return unreadRule;
  QStringList parts{QStringLiteral("FREQ=") + frequency, QStringLiteral("INTERVAL=") + intervalInput};
  if (frequency == u"WEEKLY") {
    QStringList codes;
    // Walking dayCodes() writes the days in a fixed order, whatever order they were picked in.
    for (const QString& code : dayCodes())
      if (weekdays.contains(code)) codes << code;
    parts << QStringLiteral("BYDAY=") + codes.join(u',');
  }
  if (frequency == u"MONTHLY") parts << QStringLiteral("BYMONTHDAY=") + monthDayInput;
  if (ending == u"count") parts << QStringLiteral("COUNT=") + countInput;
  if (ending == u"until") parts << QStringLiteral("UNTIL=") + utcRRuleStamp(until);
  // Parsing checks the typed numbers, and the conversion may move days: Monday 23:00 at UTC−3 is
  // Tuesday 02:00 in UTC, so MO becomes TU.
  return RRule::parse(parts.join(u';')).inUtcTime(start).format();
}

void EventForm::pruneExceptions() {
  std::optional<QString> text;
  try {
    text = rule();
  } catch (const FormatError&) {
    return;
  }
  // The unread stored rule keeps its dates: nothing here can tell which
  // of them still match it.
  if (frequency == u"none" && unreadRule) return;
  // The key records which start and rule the exceptions were last checked against. While it stays
  // the same, exceptions toggled since then are not checked again.
  const QString key = isoUtc(start) + QLatin1Char('|') + (text ? *text : QStringLiteral("null"));
  if (pruneKey == key) return;
  // Without a recurrence there is nothing to except, so the list is emptied.
  exceptions = text ? matchingEventExceptions(exceptions, *text, start) : std::vector<Instant>{};
  pruneKey = key;
}

std::vector<EventOccurrence> EventForm::preview(Instant now) const {
  try {
    // With no recurrence chosen, even an unread stored rule gives no preview.
    const std::optional<QString> text = frequency == u"none" ? std::nullopt : rule();
    if (!text) return {};
    const Instant from = std::max(now, start);
    const year_month_day fromDate = utcDate(from);
    // The window closes on 1 January twenty years after the year it opens in: from June 2025 it
    // runs to 1 January 2045.
    const Instant to = utcMidnight(std::chrono::year(int(fromDate.year()) + 20) / January / 1);
    // The exceptions are not passed on, so excluded occurrences still appear in the list and count
    // towards the 8.
    ExpandOptions options;
    options.endUtc = end;
    options.limit = 8;
    return expandOccurrences(from, *text, start, to, options);
  } catch (const FormatError&) {
    return {};
  } catch (const RecurrenceWindowError&) {
    return {};
  }
}

void EventForm::moveStart(Instant newStart) {
  // Everything here is compared with the old start, so start itself must be set last. Moving from
  // the 4th to the 9th turns a day of month of "4" into "9", but leaves "15" alone.
  const Micros duration = end - start;
  end = newStart + duration;
  if (weekdays.size() == 1 && weekdays.first() == localWeekdayCode(start)) weekdays = {localWeekdayCode(newStart)};
  if (monthDayInput == QString::number(localDate(start).day())) monthDayInput = QString::number(localDate(newStart).day());
  start = newStart;
}

void EventForm::toggleException(Instant t) {
  const auto at = std::find(exceptions.begin(), exceptions.end(), t);
  if (at == exceptions.end())
    exceptions.push_back(t);
  else
    exceptions.erase(at);
}

QString EventForm::refusal() const {
  try {
    // Called only to see whether it throws; the text is dropped.
    rule();
  } catch (const FormatError&) {
    return QStringLiteral("calInvalidRule");
  }
  // Lengths are in UTF-16 units, and the name is measured untrimmed: 100 passes, 101 does not. An
  // until equal to the start is allowed.
  if (nameInput.trimmed().isEmpty() || nameInput.size() > 100 || descriptionInput.size() > 1000 ||
      locationInput.size() > 200 || end <= start ||
      (frequency != u"none" && ending == u"until" && until < start))
    return QStringLiteral("calInvalidFields");
  return {};
}

Json EventForm::body() const {
  const std::optional<QString> text = rule();
  Json exdates = Json::array();
  // Without a rule text an empty list is sent. An unread rule counts as text, so its dates go
  // along.
  if (text)
    for (Instant x : exceptions) exdates.push_back(stampOf(x).toStdString());
  Json out = Json::object();
  out["name"] = nameInput.trimmed().toStdString();
  out["description"] = descriptionInput.toStdString();
  out["location"] = locationInput.trimmed().toStdString();
  out["kind"] = kind.toStdString();
  out["starts_at"] = stampOf(start).toStdString();
  out["ends_at"] = stampOf(end).toStdString();
  // A missing rule is sent as an explicit null, not left out; the channel below is treated the
  // same way.
  out["rrule"] = text ? Json(text->toStdString()) : Json();
  out["exdates"] = exdates;
  out["channel_id"] = channelId ? Json(channelId->toStdString()) : Json();
  out["age_restricted"] = ageRestricted;
  return out;
}

EventSave eventSaveRequest(const Json& event, const QString& guildId) {
  const QString id = stringAt(event, "id");
  if (id.isEmpty()) return {QStringLiteral("POST"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("events")})};
  return {QStringLiteral("PATCH"), apiPath({QStringLiteral("events"), id})};
}

}  // namespace kivora
