/*
 * Gives one guild of the seed document a calendar whose dates hang on the first day of the current
 * UTC month. Six events written by hand cover repeat rules, cancelled dates, translations and
 * spans of several days, and a loop fills the list up with plain ones. A guild that already has an
 * events entry keeps it, and without the guild nothing happens.
 */
#include "store/seed_events.h"

namespace kivora::devservice {

namespace {

constexpr const char* kLounge = "200000000000000001";

std::string stamp(const QDateTime& t) { return utf8(t.toUTC().toString(Qt::ISODate)); }

Json named(const std::string& en, const std::string& pt, const std::string& ja) {
  return Json{{"pt", {{"name", pt}}}, {"ja", {{"name", ja}}}, {"en", {{"name", en}}}};
}

}  // namespace

void seedGuildEvents(Json& doc, const QDateTime& now) {
  Json* lounge = nullptr;
  for (Json& g : arrayAt(doc, "guilds"))
    if (text(g, "id") == QLatin1String(kLounge)) lounge = &g;
  if (!lounge || lounge->contains("events")) return;

  const QDate first(now.toUTC().date().year(), now.toUTC().date().month(), 1);
  // The day may run past the end of the month: day 32 of a month with 31 days is the 1st of the
  // next.
  const auto at = [&](int day, int hour, int minute) {
    return QDateTime(first.addDays(day - 1), QTime(hour, minute), Qt::UTC);
  };
  long long id = 910000000000000001LL;
  Json events = Json::array();
  // Ids follow the order of the calls, so an event put in between renumbers those after it.
  const auto add = [&](Json e, const QDateTime& start, qint64 minutes) {
    e["id"] = std::to_string(id++);
    e["guild_id"] = kLounge;
    e["creator_id"] = "100000000000000001";
    e["starts_at"] = stamp(start);
    e["ends_at"] = stamp(start.addSecs(minutes * 60));
    if (!e.contains("name_base")) e["name_base"] = e["name"];
    events.push_back(std::move(e));
  };

  // Tuesday 02:30 UTC: Monday evening in the Americas, so the local day is
  // not the stored one.
  QDate tuesday = first;
  while (tuesday.dayOfWeek() != Qt::Tuesday) tuesday = tuesday.addDays(1);
  add({{"name", "Late league"}, {"kind", "weekly"}, {"rrule", "FREQ=WEEKLY;BYDAY=TU"},
       {"i18n", named("Late league", "Liga da madrugada", "深夜リーグ")}},
      QDateTime(tuesday, QTime(2, 30), Qt::UTC), 90);
  // The 31st, skipping the months without one.
  QDate longMonth = first;
  while (longMonth.daysInMonth() != 31) longMonth = longMonth.addMonths(1);
  // The start has to be a 31st itself to fit the rule: in April the first date is 31 May.
  add({{"name", "Month-end raid"}, {"kind", "monthly"}, {"rrule", "FREQ=MONTHLY;BYMONTHDAY=31"}},
      QDateTime(QDate(longMonth.year(), longMonth.month(), 31), QTime(20, 0), Qt::UTC), 120);
  // Ten days in a row, two of them called off.
  add({{"name", "Daily quest sprint"}, {"kind", "daily"}, {"rrule", "FREQ=DAILY;COUNT=10"},
       {"exdates", Json::array({stamp(at(5, 18, 0)), stamp(at(7, 18, 0))})}},
      at(3, 18, 0), 45);
  add({{"name", "Community day"}, {"kind", "community"}}, at(10, 0, 0), 24 * 60);
  add({{"name", "Winter festival"}, {"kind", "season"}, {"i18n", named("Winter festival", "Festival de inverno", "冬まつり")}},
      at(14, 0, 0), 3 * 24 * 60);
  add({{"name", "LiveOps patch"}, {"kind", "update"}, {"description", "liveops: servers restart at the start."}},
      at(12, 9, 0), 60);
  static const char* const kinds[] = {"daily", "weekly", "monthly", "season", "community", "update"};
  static const char* const titles[] = {"Speedrun hour", "Build contest", "Trivia night", "Patch notes live",
                                       "Coaching session", "Tournament qualifier", "Art jam", "Movie night"};
  // Six events are there by now, so this adds 24, using each title three times, numbered 1 to 3.
  for (int i = 0; events.size() < 30; ++i) {
    // Steps of five days wrap at 58, giving 1, 6, 11 up to 56, then 3. Two months in a row have at
    // least 59 days, so no start falls beyond the next month.
    const int day = 1 + (i * 5) % 58;
    add({{"name", std::string(titles[i % 8]) + " " + std::to_string(i / 8 + 1)}, {"kind", kinds[i % 6]}},
        at(day, 12 + (i * 7) % 11, (i % 2) * 30), 60 + (i % 3) * 30);
  }
  (*lounge)["events"] = std::move(events);
}

}  // namespace kivora::devservice
