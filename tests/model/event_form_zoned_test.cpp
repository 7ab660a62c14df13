// The event editor's form: how it reads an event, the rule it builds in UTC
// terms, the exception dates it prunes, its preview, its refusals and the
// body it sends. Local dates and weekdays depend on the zone, so the suite
// runs once per zone (cmake/KivoraSuites.cmake).
#include <gtest/gtest.h>

#include "model/events/event_form.h"
#include "model/format_error.h"

namespace kivora {
namespace {

// A text that does not read marks the test as failed but still returns a default Instant, since a
// helper that returns a value cannot use ASSERT.
Instant formAt(const char* text) {
  const std::optional<Instant> t = readEventInstant(QStringView(QString::fromLatin1(text)));
  EXPECT_TRUE(t) << text;
  return t.value_or(Instant{});
}

// The zone name comes from the environment of the test process. It is empty when TZ is not set.
QString formZone() { return qEnvironmentVariable("TZ"); }

// The events' weekly rule is stored in UTC terms; 01:30 UTC on a Tuesday is
// Monday evening in the Americas.
Json weeklyTuesday() {
  // The exceptions are one real occurrence (Tuesday the 11th), one day off the rule (Wednesday the
  // 12th) and one value that is no date. The kind and channel are values the editor has to carry
  // through untouched.
  return Json{{"id", "e1"},
              {"name", "Late league"},
              {"name_base", "Late league"},
              {"starts_at", "2025-03-04T01:30:00Z"},
              {"ends_at", "2025-03-04T02:30:00Z"},
              {"kind", "update"},
              {"channel_id", "not-a-voice-channel"},
              {"rrule", "FREQ=WEEKLY;BYDAY=TU"},
              {"exdates", Json::array({"2025-03-11T01:30:00Z", "2025-03-12T01:30:00Z", 7})}};
}

}  // namespace

TEST(EventEditorZoned, ANewEventStartsADayFromNowForAnHourWithoutRecurrence) {
  const Instant now = formAt("2025-05-01T10:00:00Z");
  EventForm f = EventForm::fromEvent(Json::object(), now);
  // With now at 10:00 UTC on 1 May, the start is 10:00 on 2 May and the end 11:00. The until date
  // is filled in 90 days after the start although the ending is "never".
  EXPECT_EQ(f.start, now + std::chrono::hours(24));
  EXPECT_EQ(f.end, f.start + std::chrono::hours(1));
  EXPECT_EQ(f.until, f.start + std::chrono::hours(24 * 90));
  EXPECT_EQ(f.frequency, "none");
  EXPECT_EQ(f.ending, "never");
  EXPECT_EQ(f.countInput, "10");
  EXPECT_EQ(f.kind, "community");
  // The frequency "none" gives an empty rule rather than an error, unlike a recurrence whose
  // fields are invalid.
  EXPECT_FALSE(f.rule());
  EXPECT_TRUE(f.preview(now).empty());
  EXPECT_EQ(f.refusal(), "calInvalidFields") << "no name yet";
  f.nameInput = "Raid";
  EXPECT_EQ(f.refusal(), "");
}

TEST(EventEditorZoned, AStoredWeeklyRuleShowsTheLocalDayAndGoesBackInUtcTerms) {
  EventForm f = EventForm::fromEvent(weeklyTuesday(), formAt("2025-03-01T00:00:00Z"));
  // 01:30 UTC on 4 March is 22:30 on Monday in São Paulo and 22:00 on Monday in St. John's. The
  // other zones of the run are expected to show Tuesday.
  const bool americas = formZone() == u"America/Sao_Paulo" || formZone() == u"America/St_Johns";
  // Without TZ the machine's own zone applies, and the weekday to expect below cannot be told.
  if (formZone().isEmpty()) GTEST_SKIP() << "ctest runs this once per zone";
  EXPECT_EQ(f.frequency, "WEEKLY");
  EXPECT_EQ(f.weekdays, QStringList{americas ? "MO" : "TU"});
  // The way back shifts the day again: a Monday shown in the Americas must be written as TU, or
  // saving an untouched event would move it by a day.
  EXPECT_EQ(f.rule(), QStringLiteral("FREQ=WEEKLY;BYDAY=TU"));
  f.pruneExceptions();
  ASSERT_EQ(f.exceptions.size(), 1u) << "the 12th is no occurrence, the number no date";
  const Json body = f.body();
  EXPECT_EQ(body["rrule"], "FREQ=WEEKLY;BYDAY=TU");
  // The stored text had no fraction; the body writes whole seconds with three fraction digits.
  EXPECT_EQ(body["exdates"], Json::array({"2025-03-11T01:30:00.000Z"}));
  EXPECT_EQ(body["kind"], "update") << "a kind the choice does not offer goes back unchanged";
  EXPECT_EQ(body["channel_id"], "not-a-voice-channel");
}

TEST(EventEditorZoned, NoWeekdayMakesTheRuleInvalidAndThePreviewEmpty) {
  EventForm f = EventForm::fromEvent(weeklyTuesday(), formAt("2025-03-01T00:00:00Z"));
  f.weekdays.clear();
  // rule() throws for a weekly recurrence without a weekday, while preview() and refusal() turn
  // the same state into an empty list and a message key. A caller of rule() itself has to catch
  // the error.
  EXPECT_THROW(f.rule(), FormatError);
  EXPECT_TRUE(f.preview(formAt("2025-03-01T00:00:00Z")).empty());
  EXPECT_EQ(f.refusal(), "calInvalidRule");
  const std::vector<Instant> before = f.exceptions;
  f.pruneExceptions();
  EXPECT_EQ(f.exceptions, before) << "a rule that does not read prunes nothing";
  // No key is recorded for a prune that could not run.
  EXPECT_FALSE(f.pruneKey);
}

TEST(EventEditorZoned, MovingTheStartMovesTheEndALoneWeekdayAndAnEqualDayOfMonth) {
  // These times carry no Z. Read as local times they name Tuesday the 4th in any zone, so the
  // expected values need no case per zone.
  EventForm f = EventForm::fromEvent(Json{{"starts_at", "2025-03-04T10:00:00"}, {"ends_at", "2025-03-04T11:30:00"}},
                                     formAt("2025-03-01T00:00:00Z"));
  EXPECT_EQ(f.weekdays, QStringList{"TU"});
  EXPECT_EQ(f.monthDayInput, "4");
  // The start moves by two days and the end follows, which keeps the length of 90 minutes. TU and
  // 4 matched the old start, so they become TH and 6.
  f.moveStart(formAt("2025-03-06T10:00:00"));
  EXPECT_EQ(f.weekdays, QStringList{"TH"});
  EXPECT_EQ(f.monthDayInput, "6");
  EXPECT_EQ(f.end, formAt("2025-03-06T11:30:00"));
  // Now neither field simply mirrors the start: there are two weekdays, and 20 is not the start's
  // day 6. Moving to the 11th must leave both as the user set them.
  f.weekdays = {"TH", "FR"};
  f.monthDayInput = "20";
  f.moveStart(formAt("2025-03-11T10:00:00"));
  EXPECT_EQ(f.weekdays, (QStringList{"TH", "FR"})) << "a two-day choice stays";
  EXPECT_EQ(f.monthDayInput, "20");
}

TEST(EventEditorZoned, NoRecurrenceDropsTheExceptionsForGood) {
  EventForm f = EventForm::fromEvent(weeklyTuesday(), formAt("2025-03-01T00:00:00Z"));
  f.pruneExceptions();
  // Checks that an exception survived the first prune; otherwise the empty list below would prove
  // nothing.
  ASSERT_FALSE(f.exceptions.empty());
  f.frequency = "none";
  f.pruneExceptions();
  EXPECT_TRUE(f.exceptions.empty());
  // Choosing the old recurrence again does not bring the date back, because the prune under "none"
  // emptied the list itself.
  f.frequency = "WEEKLY";
  f.pruneExceptions();
  EXPECT_TRUE(f.exceptions.empty());
  EXPECT_EQ(f.body()["exdates"], Json::array());
}

TEST(EventEditorZoned, AnIntervalThatLeavesAnExceptionBehindRemovesIt) {
  EventForm f = EventForm::fromEvent(weeklyTuesday(), formAt("2025-03-01T00:00:00Z"));
  f.pruneExceptions();
  ASSERT_EQ(f.exceptions.size(), 1u);
  // Every second week from 4 March gives 18 March next, so the exception on the 11th no longer
  // falls on an occurrence.
  f.intervalInput = "2";
  f.pruneExceptions();
  EXPECT_TRUE(f.exceptions.empty()) << "the 11th is one week on, not two";
}

TEST(EventEditorZoned, ThePreviewShowsTheNextEightFromTheLaterOfNowAndTheStart) {
  EventForm f = EventForm::fromEvent(Json{{"starts_at", "2025-06-01T18:00:00Z"}}, formAt("2025-05-01T00:00:00Z"));
  f.frequency = "DAILY";
  const std::vector<EventOccurrence> soon = f.preview(formAt("2025-05-01T00:00:00Z"));
  ASSERT_EQ(soon.size(), 8u);
  EXPECT_EQ(soon[0].start, f.start);
  // Now lies after the start here, so the list begins at the next occurrence, 18:00 on the same
  // day, and not at the first of the series.
  const std::vector<EventOccurrence> later = f.preview(formAt("2025-06-10T12:00:00Z"));
  ASSERT_EQ(later.size(), 8u);
  EXPECT_EQ(later[0].start, formAt("2025-06-10T18:00:00Z"));
  // An event of no length makes the preview empty instead of letting an error out, so it can be
  // called while the fields are half edited.
  f.end = f.start;
  EXPECT_TRUE(f.preview(formAt("2025-05-01T00:00:00Z")).empty()) << "a window the walk refuses";
}

TEST(EventEditorZoned, TheFieldsAreCheckedAtTheirBounds) {
  EventForm f = EventForm::fromEvent(Json{{"starts_at", "2025-06-01T18:00:00Z"}}, formAt("2025-05-01T00:00:00Z"));
  // A name of 100 characters is the longest accepted and 101 is refused. Each bad field is
  // restored before the next is tried, so that a refusal can only come from the field under test.
  f.nameInput = QString(100, u'n');
  EXPECT_EQ(f.refusal(), "");
  f.nameInput = QString(101, u'n');
  EXPECT_EQ(f.refusal(), "calInvalidFields");
  f.nameInput = "   ";
  EXPECT_EQ(f.refusal(), "calInvalidFields");
  f.nameInput = "Raid";
  f.descriptionInput = QString(1001, u'd');
  EXPECT_EQ(f.refusal(), "calInvalidFields");
  f.descriptionInput.clear();
  f.locationInput = QString(201, u'l');
  EXPECT_EQ(f.refusal(), "calInvalidFields");
  f.locationInput.clear();
  f.end = f.start;
  EXPECT_EQ(f.refusal(), "calInvalidFields");
  f.end = f.start + std::chrono::hours(1);
  // The end date lies a day before the start. It is accepted while the frequency is "none" and
  // refused as soon as DAILY makes it count, with no other field changed.
  f.until = f.start - std::chrono::hours(24);
  f.ending = "until";
  EXPECT_EQ(f.refusal(), "") << "without recurrence the end date is ignored";
  f.frequency = "DAILY";
  EXPECT_EQ(f.refusal(), "calInvalidFields");
}

TEST(EventEditorZoned, TheBodyKeepsItsOrderFractionsAndTheOrderExceptionsWereAdded) {
  // The five microseconds have to survive the way from the text into the form and back into the
  // body, and into the exceptions derived from the start.
  EventForm f = EventForm::fromEvent(Json{{"starts_at", "2025-06-01T18:00:00.000005Z"}}, formAt("2025-05-01T00:00:00Z"));
  f.nameInput = "  Raid  ";
  f.descriptionInput = "  as typed ";
  f.locationInput = " hall ";
  f.frequency = "DAILY";
  // The offsets give 4 June, 2 June and 3 June. The second toggle of 3 June takes it out again,
  // which leaves the 4th before the 2nd: the order of adding, not of time.
  f.toggleException(f.start + std::chrono::hours(72));
  f.toggleException(f.start + std::chrono::hours(24));
  f.toggleException(f.start + std::chrono::hours(48));
  f.toggleException(f.start + std::chrono::hours(48));
  const Json body = f.body();
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  // The expected names are not in alphabetical order, so this also depends on Json keeping the
  // order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "location", "kind", "starts_at", "ends_at", "rrule",
                                            "exdates", "channel_id", "age_restricted"}));
  EXPECT_EQ(body["name"], "Raid");
  EXPECT_EQ(body["description"], "  as typed ");
  EXPECT_EQ(body["location"], "hall");
  EXPECT_EQ(body["starts_at"], "2025-06-01T18:00:00.000005Z");
  EXPECT_EQ(body["rrule"], "FREQ=DAILY");
  EXPECT_EQ(body["exdates"], Json::array({"2025-06-04T18:00:00.000005Z", "2025-06-02T18:00:00.000005Z"}));
  // An event without a channel sends the key with null instead of leaving it out.
  EXPECT_TRUE(body["channel_id"].is_null());
  EXPECT_EQ(body["age_restricted"], false);
  // A whole second is written with three fraction digits, while the start with microseconds above
  // took six.
  f.start = formAt("2025-06-01T18:00:00Z");
  EXPECT_EQ(f.body()["starts_at"], "2025-06-01T18:00:00.000Z");
}

TEST(EventEditorZoned, AStoredRuleTheEngineCannotReadGoesBackUnchangedUntilARecurrenceIsChosen) {
  const Json event = {{"id", "e2"},
                      {"name", "Old"},
                      {"starts_at", "2025-06-01T18:00:00Z"},
                      {"rrule", "FREQ=YEARLY"},
                      {"exdates", Json::array({"2026-06-01T18:00:00Z"})}};
  EventForm f = EventForm::fromEvent(event, formAt("2025-05-01T00:00:00Z"));
  EXPECT_EQ(f.frequency, "none");
  EXPECT_EQ(f.unreadRule, QStringLiteral("FREQ=YEARLY"));
  // With an unread rule there are no occurrences to compare with, so the prune must keep the
  // stored date. Dropping it would lose data on a plain save.
  f.pruneExceptions();
  EXPECT_EQ(f.body()["rrule"], "FREQ=YEARLY");
  EXPECT_EQ(f.body()["exdates"], Json::array({"2026-06-01T18:00:00.000Z"}));
  // Choosing a recurrence replaces the unread rule. 1 June 2025 is a Sunday in UTC, hence
  // BYDAY=SU, and 1 June 2026 is a Monday, so the prune now removes that exception.
  f.frequency = "WEEKLY";
  f.pruneExceptions();
  EXPECT_EQ(f.body()["rrule"], "FREQ=WEEKLY;BYDAY=SU");
  EXPECT_EQ(f.body()["exdates"], Json::array()) << "a Monday is no occurrence of a Sunday rule";
}

TEST(EventEditorZoned, SavingPostsANewEventAndPatchesAnExistingOneThroughEncodedPaths) {
  // An event without an id is new and goes to the guild's path. The slash in the guild id is
  // encoded, so the id stays one path segment.
  const EventSave created = eventSaveRequest(Json::object(), QStringLiteral("g/1"));
  EXPECT_EQ(created.method, "POST");
  EXPECT_EQ(created.path, "/guilds/g%2F1/events");
  // The path of an existing event is built from its own id; the guild id passed in does not
  // appear. The dots stay, but the encoded slash keeps "../x" from climbing a level.
  const EventSave changed = eventSaveRequest(Json{{"id", "../x"}}, QStringLiteral("g1"));
  EXPECT_EQ(changed.method, "PATCH");
  EXPECT_EQ(changed.path, "/events/..%2Fx");
}

}  // namespace kivora
