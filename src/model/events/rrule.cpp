/*
 * Reads, writes and shifts recurrence rule texts. Reading splits the text into name=value pieces,
 * keeps their raw values, and interprets them only once all are known, so pieces may come in any
 * order. Any step that fails throws a private Refused, which read turns into a returned reason and
 * parse then turns into a FormatError. The day shifting works on a copy and touches only the day
 * fields, wrapping them around the week or the month.
 */
#include "model/events/rrule.h"

#include <QSet>

#include "model/format_error.h"

namespace kivora {

using namespace std::chrono;

namespace {

// Carries the failed step from the helpers up to RRule::read, which catches it, so it does not
// reach callers.
struct Refused {
  RRuleRefusal why;
};
[[noreturn]] void refuse(RRuleRefusal why) { throw Refused{why}; }

bool upperName(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < u'A' || c > u'Z') return false;
  return true;
}

// Decimal digits, no sign, no leading zero, at most `bound`.
int boundedNumber(QStringView s, int bound) {
  // Nine digits at most keep the sum below within an int (999999999 fits). Refusing a leading zero
  // also refuses "0", so the result is at least 1.
  if (s.isEmpty() || s.size() > 9 || s[0] == u'0') refuse(RRuleRefusal::number);
  int v = 0;
  for (QChar c : s) {
    if (c < u'0' || c > u'9') refuse(RRuleRefusal::number);
    v = v * 10 + (c.unicode() - u'0');
  }
  if (v > bound) refuse(RRuleRefusal::number);
  return v;
}

// "YYYYMMDDTHHMMSSZ" read leniently (month 13 or hour 24 roll over), so that
// writing it back tells a real date-time from one that does not exist.
Instant readStamp(QStringView s) {
  if (s.size() != 16 || s[8] != u'T' || s[15] != u'Z') refuse(RRuleRefusal::until);
  auto num = [&](int from, int n) {
    int v = 0;
    for (int k = from; k < from + n; ++k) {
      if (s[k] < u'0' || s[k] > u'9') refuse(RRuleRefusal::until);
      v = v * 10 + (s[k].unicode() - u'0');
    }
    return v;
  };
  const int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2), se = num(13, 2);
  // Counting in whole months lets the month roll over: 2025 with month 13 gives 24312, which is
  // month index 0 of 2026, so January 2026.
  const int months = y * 12 + mo - 1;
  const sys_days first = sys_days(std::chrono::year(months / 12) / std::chrono::month(unsigned(months % 12 + 1)) / 1);
  // Day, hour, minute and second are added as durations, so "20250231T000000Z" becomes 3 March
  // 2025 instead of failing here.
  return Instant(first) + days(d - 1) + hours(h) + minutes(mi) + seconds(se);
}

// A QSet has no useful order; walking the indexes 0 to 6 gives Monday first however the days were
// listed.
QStringList weekOrdered(const QSet<int>& indexes) {
  QStringList out;
  for (int i = 0; i < 7; ++i)
    if (indexes.contains(i)) out << dayCodes()[i];
  return out;
}

}  // namespace

const QStringList& dayCodes() {
  static const QStringList codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  return codes;
}

RRule::RRule(QString freq, int interval, std::optional<QStringList> byDay, std::optional<int> byMonthDay,
             std::optional<int> count, std::optional<Instant> until)
    : freq_(std::move(freq)),
      interval_(interval),
      byDay_(std::move(byDay)),
      byMonthDay_(byMonthDay),
      count_(count),
      until_(until) {}

QString refusalName(RRuleRefusal refusal) {
  // Indexed by the enum's numeric value, so this list must keep the order of RRuleRefusal.
  static const char* const names[] = {"length", "piece",  "name",  "repeated",   "freq",
                                      "countAndUntil", "number", "byDay", "byMonthDay", "until"};
  return QString::fromLatin1(names[int(refusal)]);
}

RRule RRule::parse(const QString& text) {
  auto result = read(text);
  if (auto* rule = std::get_if<RRule>(&result)) return std::move(*rule);
  throw FormatError("Invalid RRULE");
}

std::variant<RRule, RRuleRefusal> RRule::read(const QString& text) {
  try {
    return readOrRefuse(text);
  } catch (const Refused& r) {
    return r.why;
  }
}

RRule RRule::readOrRefuse(const QString& text) {
  if (text.isEmpty() || text.size() > 300) refuse(RRuleRefusal::length);
  QSet<QString> seen;
  std::optional<QString> freq;
  // These are views into `text`, not copies; they stay valid because the caller's string outlives
  // this call.
  std::optional<QStringView> interval, byDay, byMonthDay, count, until;
  for (QStringView piece : QStringView(text).split(u';')) {
    const qsizetype eq = piece.indexOf(u'=');
    // A stray ";" at either end or doubled yields an empty piece, which has no "=" and is refused
    // here.
    if (eq < 0) refuse(RRuleRefusal::piece);
    const QStringView name = piece.left(eq);
    const QStringView value = piece.mid(eq + 1);
    if (!upperName(name) || value.isEmpty() || value.contains(u'=')) refuse(RRuleRefusal::piece);
    const QString key = name.toString();
    if (seen.contains(key)) refuse(RRuleRefusal::repeated);
    seen.insert(key);
    if (key == u"FREQ")
      freq = value.toString();
    else if (key == u"INTERVAL")
      interval = value;
    else if (key == u"BYDAY")
      byDay = value;
    else if (key == u"BYMONTHDAY")
      byMonthDay = value;
    else if (key == u"COUNT")
      count = value;
    else if (key == u"UNTIL")
      until = value;
    else
      refuse(RRuleRefusal::name);
  }
  // Checked after the loop because FREQ need not come first; the BYDAY and BYMONTHDAY checks below
  // depend on it.
  if (!freq || (*freq != u"DAILY" && *freq != u"WEEKLY" && *freq != u"MONTHLY")) refuse(RRuleRefusal::freq);
  if (count && until) refuse(RRuleRefusal::countAndUntil);
  RRule rule(*freq, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  if (interval) rule.interval_ = boundedNumber(*interval, 30);
  if (count) rule.count_ = boundedNumber(*count, 500);
  if (byMonthDay) {
    if (*freq != u"MONTHLY") refuse(RRuleRefusal::byMonthDay);
    rule.byMonthDay_ = boundedNumber(*byMonthDay, 31);
  }
  if (byDay) {
    if (*freq != u"WEEKLY") refuse(RRuleRefusal::byDay);
    QSet<int> indexes;
    for (QStringView code : byDay->split(u',')) {
      const qsizetype index = dayCodes().indexOf(code.toString());
      // An empty code, as in "MO,", is not found either and is refused like an unknown or a
      // repeated one.
      if (index < 0 || indexes.contains(int(index))) refuse(RRuleRefusal::byDay);
      indexes.insert(int(index));
    }
    // "WE,MO" is stored as MO, WE, so rules that differ only in the order of days compare equal
    // and format alike.
    rule.byDay_ = weekOrdered(indexes);
  }
  if (until) {
    const Instant t = readStamp(*until);
    // The round trip catches dates that rolled over: "20250231T000000Z" is written back as
    // "20250303T000000Z", which differs.
    if (utcRRuleStamp(t) != *until) refuse(RRuleRefusal::until);
    rule.until_ = t;
  }
  return rule;
}

QString RRule::format() const {
  QStringList parts{QStringLiteral("FREQ=") + freq_};
  if (interval_ != 1) parts << QStringLiteral("INTERVAL=%1").arg(interval_);
  if (byDay_) parts << QStringLiteral("BYDAY=") + byDay_->join(u',');
  if (byMonthDay_) parts << QStringLiteral("BYMONTHDAY=%1").arg(*byMonthDay_);
  if (count_) parts << QStringLiteral("COUNT=%1").arg(*count_);
  if (until_) parts << QStringLiteral("UNTIL=") + utcRRuleStamp(*until_);
  return parts.join(u';');
}

RRule RRule::shiftDays(QDate from, QDate to) const {
  const qint64 shift = from.daysTo(to);
  RRule out = *this;
  if (byDay_) {
    QSet<int> indexes;
    for (const QString& code : *byDay_) {
      const qsizetype index = dayCodes().indexOf(code);
      // The remainder of a negative number is negative in C++, hence the added 7. Monday shifted
      // by -1 gives -1, then 6, which is Sunday.
      if (index >= 0) indexes.insert(int(((index + shift) % 7 + 7) % 7));
    }
    out.byDay_ = weekOrdered(indexes);
  }
  if (byMonthDay_ && shift != 0) {
    // When the rule names the start's own day, the target date is known exactly: from 1 March to
    // 28 February gives 28.
    if (*byMonthDay_ == from.day())
      out.byMonthDay_ = to.day();
    else
      out.byMonthDay_ = QDate(2000, 1, *byMonthDay_).addDays(shift).day();
  }
  return out;
}

RRule RRule::inLocalTime(Instant start) const {
  const year_month_day utc = utcDate(start);
  return shiftDays(QDate(int(utc.year()), int(unsigned(utc.month())), int(unsigned(utc.day()))), localDate(start));
}

RRule RRule::inUtcTime(Instant start) const {
  const year_month_day utc = utcDate(start);
  return shiftDays(localDate(start), QDate(int(utc.year()), int(unsigned(utc.month())), int(unsigned(utc.day()))));
}

QString utcRRuleStamp(Instant t) {
  // floor rounds towards the past, so an instant before 1970 still gets its own day and a time of
  // day that is not negative.
  const sys_days day = floor<days>(t);
  const year_month_day d(day);
  const hh_mm_ss<seconds> time(floor<seconds>(t - Instant(day)));
  return QString::asprintf("%04d%02u%02uT%02d%02d%02dZ", int(d.year()), unsigned(d.month()), unsigned(d.day()),
                           int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
}

}  // namespace kivora
