#pragma once
// A server event's repetition: a small subset of the iCalendar recurrence
// rule (daily, weekly and monthly rules), stored and sent in UTC terms. The
// day codes and the day of month refer to the start's calendar date in UTC;
// only the editor and the rule's description move them to local terms.
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "model/events/event_time.h"

namespace kivora {

// "MO" .. "SU": index 0 is Monday.
const QStringList& dayCodes();

// The step of reading a rule text that refused it. Every refusal reaches the
// rule's callers as the same "Invalid RRULE"; the step is for tests and logs.
enum class RRuleRefusal { length, piece, name, repeated, freq, countAndUntil, number, byDay, byMonthDay, until };
QString refusalName(RRuleRefusal refusal);

class RRule {
 public:
  // The rule of a rule text; every refusal throws FormatError("Invalid RRULE").
  static RRule parse(const QString& text);
  // The rule, or the step that refused the text.
  static std::variant<RRule, RRuleRefusal> read(const QString& text);

  // The canonical text: FREQ, INTERVAL (unless 1), BYDAY (Monday first),
  // BYMONTHDAY, COUNT, UNTIL.
  QString format() const;

  // The same rule with its day fields moved from UTC terms to the local
  // terms of the event start, and back.
  RRule inLocalTime(Instant start) const;
  RRule inUtcTime(Instant start) const;
  // Behind the two above: `from` and `to` are the calendar dates of one
  // event start seen in two zones, each in its own zone.
  RRule shiftDays(QDate from, QDate to) const;

  const QString& freq() const { return freq_; }
  int interval() const { return interval_; }
  // Day codes, Monday first; absent unless weekly.
  const std::optional<QStringList>& byDay() const { return byDay_; }
  const std::optional<int>& byMonthDay() const { return byMonthDay_; }
  const std::optional<int>& count() const { return count_; }
  const std::optional<Instant>& until() const { return until_; }

  // A rule built from fields, as the editor does; the caller keeps the
  // invariants (format() then parse() gives it back).
  RRule(QString freq, int interval, std::optional<QStringList> byDay, std::optional<int> byMonthDay,
        std::optional<int> count, std::optional<Instant> until);

  bool operator==(const RRule&) const = default;

 private:
  static RRule readOrRefuse(const QString& text);

  QString freq_;
  int interval_ = 1;
  std::optional<QStringList> byDay_;
  std::optional<int> byMonthDay_;
  std::optional<int> count_;
  std::optional<Instant> until_;
};

// "20250304T050607Z": the instant in UTC, its fraction of a second cut.
QString utcRRuleStamp(Instant t);

}  // namespace kivora
