// The event editor as a person uses it, offscreen: a new event's defaults,
// a weekly event made by keyboard with one date skipped (the body as sent),
// the rule kept in UTC terms, refusals under the form, a stored rule this
// client does not read sent back as it was, "forbidden" closing the editor
// and reaching the opener as a toast, and an answer after the editor closed.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <QTimeZone>

#include "data/api_error.h"
#include "state/built_in_texts.h"
#include "ui/shell_neighbours.h"
#include "model/events/rrule.h"
#include "support/await.h"
#include "ui/events/event_button.h"
#include "ui/events/event_editor.h"
#include "ui/kit/k_field.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/k_live_text.h"
#include "events_screen.h"

namespace kivora::test {
namespace {

// The cast gives null for a field whose input is not a single-line edit. Callers type straight
// into the result, so use it only with fields such as the name.
QLineEdit* lineOf(KField* field) { return qobject_cast<QLineEdit*>(field->input()); }

// Adds the ways to open, find and press the editor to the events fixture. A test calls open(),
// settles so the editor exists, works on it, and awaits the task only once something has closed
// the editor or is about to.
class EditorScreen : public EventsScreen {
 public:
  using EventsScreen::EventsScreen;
  // Opens the editor for `event` (none: a new one) the way the server menu
  // does; the returned task ends when the editor closes.
  QCoro::Task<void> open(std::optional<Json> event = std::nullopt) {
    // The two openers differ in how a refusal comes back. openEventEditor lets "forbidden" out
    // through the task, while createEventDialog turns it into a toast and ends normally. Tests
    // that pass an event therefore have to be ready for await to throw.
    if (event) return openEventEditor(window.get(), deps(), std::move(event));
    return createEventDialog(window.get(), deps());
  }
  // Looks the editor up anew on each call and gives null once it has gone, which is how the tests
  // check that it closed. A plain pointer kept from an earlier call must not be used after that.
  EventEditor* editor() const { return window->findChild<EventEditor*>(); }
  // The key is sent to `w` itself, so a disabled control gets it too and has to ignore it.
  // Settling afterwards lets the results of the press show before the next check.
  void press(QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w, Qt::Key_Space);
    settle();
  }
};

// All times hang on the fixture's `now`: the start is 24 hours later, the end one hour after the
// start, and the until date 90 days (2160 hours) after the start. Exact equality holds only
// because the editor reads the same clock.
TEST(EventEditor, ANewEventStartsTomorrowForAnHourWithoutRepeating) {
  EditorScreen s;
  QCoro::Task<void> running = s.open();
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isNew());
  EXPECT_EQ(e->saveButton()->labelKey(), u"createEvent");
  EXPECT_EQ(e->form().start, s.now + std::chrono::hours(24));
  EXPECT_EQ(e->form().end, e->form().start + std::chrono::hours(1));
  EXPECT_EQ(e->form().until, e->form().start + std::chrono::hours(24 * 90));
  EXPECT_EQ(e->recurrenceChoice()->currentData().toString(), u"none");
  // isVisibleTo asks whether the control would show if the editor did, so the check is about the
  // form's own hiding and not about the window.
  EXPECT_FALSE(e->endingChoice()->isVisibleTo(e));
  EXPECT_TRUE(e->previewRows().isEmpty());
  // The kind offers the five kinds; the channel choice the voice channels.
  EXPECT_EQ(e->kindChoice()->count(), 5);
  // One entry for no channel, then the single voice channel, which is why the named channel sits
  // at index 1.
  EXPECT_EQ(e->channelChoice()->count(), 2);
  EXPECT_EQ(e->channelChoice()->itemText(1), u"Stage talk");
  EXPECT_TRUE(e->adultSwitch());
  EXPECT_TRUE(e->zoneLine()->text().contains(s.t("calUtcHint")));
  s.press(e->cancelButton());
  // The task ends only when the editor closes, so awaiting it before the cancel press would wait
  // for something that cannot happen.
  await(std::move(running));
  EXPECT_TRUE(s.sent.empty());
  EXPECT_FALSE(s.editor());
}

// The age group is set before the editor opens because the switch is left out altogether for a
// teen: adultSwitch() is null, not merely hidden.
TEST(EventEditor, ATeenSeesNoAdultSwitch) {
  EditorScreen s;
  s.userJson["age_group"] = "teen";
  QCoro::Task<void> running = s.open();
  s.settle();
  ASSERT_TRUE(s.editor());
  EXPECT_FALSE(s.editor()->adultSwitch());
  s.press(s.editor()->cancelButton());
  await(std::move(running));
}

// The Part's day of week moves between local and UTC terms; the zones cover
// both sides of midnight.
TEST(EventEditorZoned, AWeeklyEventLateInTheEveningMadeByKeyboardSkipsOneDate) {
  EditorScreen s;
  QCoro::Task<void> running = s.open();
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  QTest::keyClicks(lineOf(e->nameField()), QStringLiteral("Game night"));

  // The start by keyboard: the tile opens the picker; 23:30, Enter on the day.
  s.press(e->startTile());
  auto* time = s.window->findChild<QTimeEdit*>(QStringLiteral("event-date-time"));
  auto* days = s.window->findChild<QCalendarWidget*>(QStringLiteral("event-date-calendar"));
  ASSERT_TRUE(time && days);
  EXPECT_EQ(days->minimumDate(), QDate(2000, 1, 1));
  EXPECT_EQ(days->maximumDate(), QDate(2200, 1, 1));
  time->setFocus(Qt::TabFocusReason);
  // The time edit moves from hours to minutes by itself once two digits are in, so no colon is
  // typed.
  QTest::keyClicks(time, QStringLiteral("2330"));
  EXPECT_EQ(time->time(), QTime(23, 30));
  days->setFocus(Qt::TabFocusReason);
  // The calendar's inner view handles the keys, so Return goes to the child that holds the focus,
  // with the calendar itself as the fallback. It confirms the day already selected, which is why
  // the date below is still tomorrow.
  QTest::keyClick(days->focusWidget() ? days->focusWidget() : days, Qt::Key_Return);
  s.settle();
  const QDate day = localDate(e->form().start);
  EXPECT_EQ(toDateTime(e->form().start).toLocalTime().time(), QTime(23, 30));
  EXPECT_EQ(day, localDate(s.now + std::chrono::hours(24)));

  chooseByKeyboard(e->recurrenceChoice(), QStringLiteral("WEEKLY"));
  s.settle();
  ASSERT_EQ(e->form().frequency, u"WEEKLY");
  // The lone chip is the start's local weekday.
  const QString localCode = dayCodes()[day.dayOfWeek() - 1];
  EXPECT_TRUE(e->weekdayChip(day.dayOfWeek() - 1)->isChecked());
  EXPECT_EQ(e->form().weekdays, QStringList{localCode});
  const QList<QCheckBox*> rows = e->previewRows();
  ASSERT_EQ(rows.size(), 8);
  // Row 0 is the start itself and row 1 the occurrence a week later; checking a row skips that
  // date. The press replaces the boxes, so the pointers in `rows` must not be used after it.
  s.press(rows[1]);
  ASSERT_EQ(e->form().exceptions.size(), 1u);
  // The rule runs in UTC terms, so the next occurrence is exactly 168 hours on, even where the
  // local clock changes in that week.
  EXPECT_EQ(e->form().exceptions[0], e->form().start + std::chrono::hours(24 * 7));
  // The box keeps the keyboard after the rows are made anew.
  ASSERT_EQ(e->previewRows().size(), 8);
  EXPECT_TRUE(e->previewRows()[1]->isChecked());

  e->saveButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(e->saveButton(), Qt::Key_Return);
  await(std::move(running));
  ASSERT_EQ(s.sent.size(), 1u);
  const SentRequest& r = s.sent[0];
  EXPECT_EQ(r.method, u"POST");
  EXPECT_EQ(r.path, u"/guilds/g1/events");
  ASSERT_TRUE(r.body);
  const Json& body = *r.body;
  QStringList keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys << QString::fromStdString(it.key());
  // Compares the order as well as the set of keys. It passes only while Json keeps insertion
  // order; sorted keys would put "age_restricted" first. A field added to the body has to be added
  // here too.
  EXPECT_EQ(keys, (QStringList{"name", "description", "location", "kind", "starts_at", "ends_at", "rrule", "exdates",
                               "channel_id", "age_restricted"}));
  EXPECT_EQ(body["name"], "Game night");
  const Instant start = *readEventInstant(QString::fromStdString(body["starts_at"].get<std::string>()));
  // The division by 1000 turns the microseconds of an Instant into the milliseconds Qt expects.
  // The day is then read in UTC, not in the zone the test runs in.
  const QDate utcDay =
      QDateTime::fromMSecsSinceEpoch(start.time_since_epoch().count() / 1000, QTimeZone::utc()).date();
  const QString utcCode = dayCodes()[utcDay.dayOfWeek() - 1];
  EXPECT_EQ(body["rrule"], ("FREQ=WEEKLY;BYDAY=" + utcCode).toStdString());
  ASSERT_EQ(body["exdates"].size(), 1u);
  // The skipped date is compared as an instant. It has to fall exactly on an occurrence of the
  // start that was sent, or the skip would match nothing.
  EXPECT_EQ(*readEventInstant(QString::fromStdString(body["exdates"][0].get<std::string>())),
            start + std::chrono::hours(24 * 7));
  // Pins the written form of a time: three digits of milliseconds and a Z, never a local offset.
  EXPECT_TRUE(QString::fromStdString(body["starts_at"].get<std::string>()).endsWith(QStringLiteral(".000Z")));
  EXPECT_TRUE(body["channel_id"].is_null());
  EXPECT_EQ(body["age_restricted"], false);
  s.settle();
  EXPECT_FALSE(s.editor());
}

// Saves without touching anything, so the day has to survive a round trip. In São Paulo TU becomes
// Monday's code in the form and must become TU again in the body; sending the form's day as it
// stands would move the event by a day.
TEST(EventEditorZoned, AStoredWeeklyRuleShowsItsLocalDayAndGoesBackUnchanged) {
  EditorScreen s;
  // Monday 23:30 in the Americas' zones is Tuesday in UTC; Kolkata and
  // Berlin see the same UTC day.
  const Json event{{"id", "e1"},
                   {"name", "Raid"},
                   {"starts_at", "2026-03-10T02:30:00Z"},
                   {"ends_at", "2026-03-10T03:30:00Z"},
                   {"rrule", "FREQ=WEEKLY;BYDAY=TU"},
                   {"kind", "update"},
                   {"channel_id", "gone"}};
  QCoro::Task<void> running = s.open(event);
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->saveButton()->labelKey(), u"save");
  // The expected day is worked out in the zone of the run, so the same checks hold on either side
  // of midnight.
  const QDate local = localDate(at("2026-03-10T02:30:00Z"));
  EXPECT_EQ(e->form().weekdays, QStringList{dayCodes()[local.dayOfWeek() - 1]});
  EXPECT_TRUE(e->weekdayChip(local.dayOfWeek() - 1)->isChecked());
  // A channel that is not one of the voice channels shows the first entry.
  EXPECT_EQ(e->channelChoice()->currentIndex(), 0);
  s.press(e->saveButton());
  await(std::move(running));
  ASSERT_EQ(s.sent.size(), 1u);
  // An event that has an id is changed in place under its own path, where a new one is posted
  // under its server.
  EXPECT_EQ(s.sent[0].method, u"PATCH");
  EXPECT_EQ(s.sent[0].path, u"/events/e1");
  EXPECT_EQ((*s.sent[0].body)["rrule"], "FREQ=WEEKLY;BYDAY=TU");
  EXPECT_EQ((*s.sent[0].body)["kind"], "update");
  // The choice can only show its first entry for this channel, but what it shows is not what is
  // sent: as long as nobody picks another entry, the stored id goes back.
  EXPECT_EQ((*s.sent[0].body)["channel_id"], "gone");
}

// Pressing the lone chip unchecks it and leaves a weekly rule with no day. The preview empties at
// once, but the error comes only with the save, and nothing is sent.
TEST(EventEditor, NoWeekdayLeftEmptiesThePreviewAndRefusesTheRule) {
  EditorScreen s;
  QCoro::Task<void> running = s.open();
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  // A valid name is typed so that the refusal below can come only from the rule.
  QTest::keyClicks(lineOf(e->nameField()), QStringLiteral("Quiz"));
  chooseByKeyboard(e->recurrenceChoice(), QStringLiteral("WEEKLY"));
  s.settle();
  ASSERT_EQ(e->previewRows().size(), 8);
  const QDate day = localDate(e->form().start);
  s.press(e->weekdayChip(day.dayOfWeek() - 1));
  EXPECT_TRUE(e->form().weekdays.isEmpty());
  EXPECT_TRUE(e->previewRows().isEmpty());
  s.press(e->saveButton());
  EXPECT_EQ(e->error(), s.t("calInvalidRule"));
  EXPECT_TRUE(e->errorLabel()->isVisibleTo(e));
  EXPECT_TRUE(s.sent.empty());
  s.press(e->cancelButton());
  await(std::move(running));
}

// Tests both sides of the limit: 101 characters are refused before any request, 100 go through.
TEST(EventEditor, ANameOfOneHundredAndOneCharactersIsRefusedUnderTheForm) {
  EditorScreen s;
  QCoro::Task<void> running = s.open();
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  QTest::keyClicks(lineOf(e->nameField()), QString(101, QLatin1Char('n')));
  s.press(e->saveButton());
  EXPECT_EQ(e->error(), s.t("calInvalidFields"));
  EXPECT_TRUE(s.sent.empty());
  // Selecting first makes the typing replace the old name. Without it the field would hold 201
  // characters and be refused again.
  lineOf(e->nameField())->selectAll();
  QTest::keyClicks(lineOf(e->nameField()), QString(100, QLatin1Char('n')));
  s.press(e->saveButton());
  await(std::move(running));
  EXPECT_EQ(s.sent.size(), 1u);
}

// The rule and its dates must come back as the text that was stored, since the form cannot rebuild
// a rule it does not read. The event has no end either, and it still opens and saves.
TEST(EventEditor, AStoredRuleThatDoesNotReadIsShownAndSentBackWithItsDates) {
  EditorScreen s;
  const Json event{{"id", "e2"},
                   {"name", "Old"},
                   {"starts_at", "2026-03-10T20:00:00Z"},
                   {"rrule", "FREQ=YEARLY;BYMONTH=3"},
                   {"exdates", Json::array({"2027-03-10T20:00:00.000Z"})}};
  QCoro::Task<void> running = s.open(event);
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  // The error shows as soon as the editor opens, before any save. Here it only informs: the save
  // below goes through, unlike the one for a weekly rule left without days.
  EXPECT_EQ(e->error(), s.t("calInvalidRule"));
  EXPECT_TRUE(e->errorLabel()->isVisibleTo(e));
  s.press(e->saveButton());
  await(std::move(running));
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ((*s.sent[0].body)["rrule"], "FREQ=YEARLY;BYMONTH=3");
  EXPECT_EQ((*s.sent[0].body)["exdates"], Json::array({"2027-03-10T20:00:00.000Z"}));
}

// Opened as a new event, so the refusal is caught on the way out. Await must return normally, and
// the person hears of it through a single toast.
TEST(EventEditor, ForbiddenClosesTheEditorAndReachesTheOpenerAsAToast) {
  EditorScreen s;
  s.answer = [](const SentRequest&) -> Json { throw ApiError(QStringLiteral("forbidden"), QStringLiteral("no"), 403); };
  QCoro::Task<void> running = s.open();
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  QTest::keyClicks(lineOf(e->nameField()), QStringLiteral("Party"));
  s.press(e->saveButton());
  await(std::move(running));
  s.settle();
  EXPECT_FALSE(s.editor());
  EXPECT_EQ(s.sent.size(), 1u);
  const QStringList toasts = s.toastTexts();
  ASSERT_EQ(toasts.size(), 1);
  // The expected text is built from an error with an empty message, while the server's said "no".
  // The two match only because the text comes from the code and not from the server's words.
  EXPECT_EQ(toasts[0], s.root.state->errorMessage(ApiError(QStringLiteral("forbidden"), QString(), 403)));
}

// The other way in: an existing event is opened, and its task carries the ApiError to the caller.
// The editor has to be gone all the same.
TEST(EventEditor, ForbiddenThrowsToWhoeverOpenedTheEditor) {
  EditorScreen s;
  s.answer = [](const SentRequest&) -> Json { throw ApiError(QStringLiteral("forbidden"), QStringLiteral("no"), 403); };
  QCoro::Task<void> running = s.open(Json{{"id", "e3"}, {"name", "Party"}});
  s.settle();
  ASSERT_TRUE(s.editor());
  s.press(s.editor()->saveButton());
  try {
    await(std::move(running));
    // Reached only when await did not throw. Without this line the test would pass even if the
    // refusal were swallowed.
    ADD_FAILURE() << "the opener did not hear of the refusal";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), u"forbidden");
  }
  EXPECT_FALSE(s.editor());
}

// An error other than "forbidden" must leave the same editor open, no longer saving and with the
// typed name still in the form, so that the person can try again.
TEST(EventEditor, AnotherFailureStaysUnderTheFormWithTheInputKept) {
  EditorScreen s;
  s.answer = [](const SentRequest&) -> Json { throw ApiError(QStringLiteral("rate_limited"), QStringLiteral("slow"), 429); };
  QCoro::Task<void> running = s.open();
  s.settle();
  EventEditor* e = s.editor();
  ASSERT_TRUE(e);
  QTest::keyClicks(lineOf(e->nameField()), QStringLiteral("Party"));
  s.press(e->saveButton());
  s.settle();
  ASSERT_EQ(s.editor(), e);
  EXPECT_FALSE(e->saving());
  EXPECT_EQ(e->error(), s.root.state->errorMessage(ApiError(QStringLiteral("rate_limited"), QString(), 429)));
  EXPECT_TRUE(e->errorLabel()->isVisibleTo(e));
  EXPECT_EQ(e->form().nameInput, u"Party");
  // The error shows in one place only: under the form while the editor is open, and not as a toast
  // as well.
  EXPECT_TRUE(s.toastTexts().isEmpty());
  s.press(e->cancelButton());
  await(std::move(running));
}

TEST(EventEditor, WhileSavingEveryControlWaitsAndALateAnswerChangesNothing) {
  EditorScreen s;
  // The gate holds the answer back after the request has been recorded, so the test can look at
  // the editor in the middle of a save.
  RequestGate gate;
  s.gate = &gate;
  QCoro::Task<void> running = s.open();
  s.settle();
  // QPointer turns null when the editor is deleted. A plain pointer could not show that it has
  // gone.
  QPointer<EventEditor> e = s.editor();
  ASSERT_TRUE(e);
  QTest::keyClicks(lineOf(e->nameField()), QStringLiteral("Party"));
  s.press(e->saveButton());
  ASSERT_TRUE(e->saving());
  EXPECT_FALSE(e->saveButton()->isEnabled());
  EXPECT_FALSE(e->cancelButton()->isEnabled());
  EXPECT_FALSE(e->recurrenceChoice()->isEnabled());
  EXPECT_FALSE(e->startTile()->isEnabled());
  // A second press does not send again.
  s.press(e->saveButton());
  EXPECT_EQ(s.sent.size(), 1u);
  // The editor goes (its window's dialog is dismissed) before the answer.
  const QList<KDialogHost*> open = KDialogHost::openIn(s.window.get());
  ASSERT_FALSE(open.isEmpty());
  // Escape still dismisses the dialog although the cancel button is disabled during the save.
  QTest::keyClick(open.last(), Qt::Key_Escape);
  s.settle();
  // The opener's task has to end with the editor and not with the request, as the answer is still
  // held by the gate here.
  await(std::move(running));
  EXPECT_FALSE(e);
  // Only now does the answer arrive, with no editor left to take it. It must neither send again
  // nor raise a toast.
  gate.release();
  s.settle();
  EXPECT_EQ(s.sent.size(), 1u);
  EXPECT_TRUE(s.toastTexts().isEmpty());
}

// Takes the path of the shell, which first asks whether the hook is offered and then calls it. No
// task is awaited here, so settling has to do for both opening and closing.
TEST(EventEditor, TheServerMenuOpensTheEditorThroughTheShellsHooks) {
  EditorScreen s;
  StateShellNeighbours hooks(*s.root.state);
  EXPECT_TRUE(ShellNeighbours::offered(&hooks, NeighbourHook::createEventDialog));
  hooks.createEventDialog(s.window.get());
  s.settle();
  ASSERT_TRUE(s.editor());
  s.press(s.editor()->cancelButton());
  s.settle();
  EXPECT_FALSE(s.editor());
}

// These keys are a prefix joined to a value, such as "calFrequency_" and "WEEKLY", so a search for
// the whole key may find no use of it. A new frequency, ending or kind needs its text in each
// table and its key in this list.
TEST(EventEditor, EveryTextTheEditorBuildsFromAValueIsInEachTable) {
  const QStringList keys{"calFrequency_none", "calFrequency_DAILY", "calFrequency_WEEKLY", "calFrequency_MONTHLY",
                         "calEnding_never",   "calEnding_until",    "calEnding_count",     "calEveryDAILY",
                         "calEveryWEEKLY",    "calEveryMONTHLY",    "calKind_update"};
  for (const char* language : {"en", "pt", "ja"}) {
    const QHash<QString, QString> table =
        readTextTable(readBundledAsset(QStringLiteral("l10n/app_") + QString::fromLatin1(language) + ".arb"));
    // value() gives an empty string for a key that is absent, so an absent text and a blank one
    // fail alike, and the message names the language and key.
    for (const QString& key : keys)
      EXPECT_FALSE(table.value(key).trimmed().isEmpty()) << language << " " << key.toStdString();
  }
}

}  // namespace
}  // namespace kivora::test
