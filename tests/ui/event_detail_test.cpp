// The event detail and the calendar feed as a person uses them, offscreen:
// interest and reminders on the detail's private copy, one action at a
// time, the calendar file's address, outside addresses by scheme, the menu
// form's rows, delete asking first, and the feed panel's copy, rotate and
// stop, with the feed address never written to a debug line.
#include <gtest/gtest.h>

#include <QLabel>

#include "data/api_error.h"
#include "support/await.h"
#include "ui/events/calendar_feed.h"
#include "ui/events/event_button.h"
#include "ui/events/event_detail.h"
#include "ui/events/event_editor.h"
#include "ui/kit/k_menu_item.h"
#include "events_screen.h"

namespace kivora::test {
namespace {

Json sampleEvent() {
  // The slash in the id is there on purpose for the paths: it must arrive as e%2F1, or it would
  // split the path in two.
  return Json{{"id", "e/1"},
              {"guild_id", "g1"},
              {"name", "Raid night"},
              {"description", "Bring potions"},
              {"kind", "weekly"},
              {"starts_at", "2026-03-10T20:00:00Z"},
              {"ends_at", "2026-03-10T22:00:00Z"},
              {"rrule", "FREQ=WEEKLY;BYDAY=TU;COUNT=4"},
              {"location", "Castle"},
              {"channel_id", "v1"},
              {"interest_count", 3},
              {"interested", false},
              {"links", {{"google", "https://calendar.example/add?e=1"}}},
              {"url", "http://example.org/raid"},
              {"can_edit", true}};
}

// Adds to the events screen what the detail tests share: building a detail, pressing its controls,
// answering its question and counting the reloads it asks for.
class DetailScreen : public EventsScreen {
 public:
  using EventsScreen::EventsScreen;
  int reloads = 0;
  // A static coroutine with the screen as a parameter, so the pointer is kept in the coroutine's
  // own frame. The lambda passed to the detail just calls it and is no coroutine itself.
  static QCoro::Task<void> reloadOf(DetailScreen* self) {
    self->reloads += 1;
    co_return;
  }
  EventDetail* make(Json event = sampleEvent(), bool menu = false) {
    calendar::Entry entry(SharedJson(event), EventOccurrence{at("2026-03-10T20:00:00Z"), at("2026-03-10T22:00:00Z")});
    auto* d = new EventDetail(deps(), std::move(entry), [this] { return reloadOf(this); }, menu);
    show(d);
    return d;
  }
  void press(QWidget* w) {
    ASSERT_TRUE(w);
    // Menu rows are activated directly. Other controls get the focus and then a space key, which
    // also shows that they work from the keyboard. The settling afterwards lets the started action
    // run on before the test looks.
    if (auto* item = qobject_cast<KMenuItem*>(w)) {
      item->activate();
    } else {
      w->setFocus(Qt::TabFocusReason);
      QTest::keyClick(w, Qt::Key_Space);
    }
    settle();
  }
  // Presses the yes of the question open now.
  void confirm() {
    // Clicks the first yes button found and returns, so the line after the loop is reached just
    // when no question is open.
    for (KButton* b : window->findChildren<KButton*>(QStringLiteral("event-question-yes"))) {
      b->click();
      settle();
      return;
    }
    ADD_FAILURE() << "no question open";
  }
};

TEST(EventDetail, ShowsTheOccurrenceItsRepetitionAndItsPlace) {
  DetailScreen s;
  EventDetail* d = s.make();
  // A missing label gives an empty string, so the comparison fails with a readable message and no
  // null pointer is followed.
  auto text = [d](const char* name) {
    auto* l = d->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
  };
  EXPECT_EQ(text("event-title"), u"Raid night");
  EXPECT_EQ(text("event-kind"), s.t("calKind_weekly"));
  // The 4 comes from COUNT=4 in the repetition rule. The test looks for the number and not for the
  // whole sentence, whose wording depends on the language.
  EXPECT_TRUE(text("event-recurrence").contains(QStringLiteral("4")));
  EXPECT_EQ(text("event-channel"), s.t("calChannel") + QStringLiteral(": #Stage talk"));
  EXPECT_EQ(text("event-description"), u"Bring potions");
  EXPECT_EQ(d->interestCountLabel()->text(), s.t("calInterestCount").replace(QStringLiteral("{n}"), QStringLiteral("3")));
  EXPECT_TRUE(d->action(QStringLiteral("edit")));
  EXPECT_TRUE(d->action(QStringLiteral("delete")));
  EXPECT_TRUE(d->action(QStringLiteral("calOpenLink")));
  EXPECT_TRUE(d->action(QStringLiteral("calGoogle")));
}

TEST(EventDetail, TogglingInterestTwicePutsThenDeletesAndKeepsTheCount) {
  DetailScreen s;
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("interested")));
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].method, u"PUT");
  EXPECT_EQ(s.sent[0].path, u"/events/e%2F1/interest");
  // Marking interest without touching the reminder sends the default of 15 minutes.
  EXPECT_EQ(*s.sent[0].body, (Json{{"remind_minutes", 15}}));
  // The count goes from 3 to 4 on the detail's own copy and back to 3 after the second press. The
  // action's key changes with the state, from "interested" to "calUninterest", so the second press
  // must look it up anew.
  EXPECT_EQ(d->event()["interest_count"], 4);
  EXPECT_EQ(d->event()["interested"], true);
  EXPECT_TRUE(d->action(QStringLiteral("calUninterest")));
  s.press(d->action(QStringLiteral("calUninterest")));
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[1].method, u"DELETE");
  EXPECT_FALSE(s.sent[1].body);
  EXPECT_EQ(d->event()["interest_count"], 3);
  EXPECT_EQ(d->event()["remind_minutes"], 0);
  EXPECT_EQ(s.reloads, 2);
  EXPECT_EQ(d->revision(), 2);
  // The copy now holds 0 minutes, yet the choice shows 15: without interest it shows the default
  // that the next press would send.
  EXPECT_EQ(d->reminderChoice()->currentData().toInt(), 15);
}

TEST(EventDetail, AReminderWhileNotInterestedMarksInterestAndCountsOnce) {
  DetailScreen s;
  EventDetail* d = s.make();
  // One request does both things: choosing 60 minutes marks the interest and sets the reminder,
  // and the count goes from 3 to 4.
  chooseOnce(d->reminderChoice(), 60);
  s.settle();
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(*s.sent[0].body, (Json{{"remind_minutes", 60}}));
  EXPECT_EQ(d->event()["interest_count"], 4);
  EXPECT_EQ(d->reminderChoice()->currentData().toInt(), 60);
  // Choosing no reminder is not the same as losing interest. It is sent as a PUT with 0 and not as
  // a DELETE, the interest stays, and the count stays at 4 because the person was already counted.
  chooseOnce(d->reminderChoice(), 0);
  s.settle();
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[1].method, u"PUT");
  EXPECT_EQ(*s.sent[1].body, (Json{{"remind_minutes", 0}}));
  EXPECT_EQ(d->event()["interest_count"], 4);
  EXPECT_EQ(d->event()["interested"], true);
  EXPECT_EQ(d->reminderChoice()->currentText(), s.t("calNoReminder"));
}

TEST(EventDetail, AStoredReminderOutsideTheChoicesShowsFifteen) {
  DetailScreen s;
  Json e = sampleEvent();
  e["interested"] = true;
  e["remind_minutes"] = 10;
  // 10 is not among the choices, so 15 stands in for it, while 1440 is one of them and is shown as
  // stored. Without interest the stored 1440 is ignored and 15 shows again.
  EXPECT_EQ(shownReminder(e), 15);
  e["remind_minutes"] = 1440;
  EXPECT_EQ(shownReminder(e), 1440);
  e["interested"] = false;
  EXPECT_EQ(shownReminder(e), 15);
}

TEST(EventDetail, OneActionRunsAtATime) {
  DetailScreen s;
  RequestGate gate;
  // The gate holds back the answer to the first request, so the action is still running while the
  // test tries a second one.
  s.gate = &gate;
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("interested")));
  EXPECT_TRUE(d->busy());
  EXPECT_FALSE(d->reminderChoice()->isEnabled());
  EXPECT_FALSE(d->action(QStringLiteral("calDownload"))->isEnabled());
  bool ran = false;
  // The flag is set when the function is called, not when its task runs. If it stays false, run()
  // did not even start the second action.
  std::function<QCoro::Task<void>()> second = [&ran]() -> QCoro::Task<void> {
    ran = true;
    return []() -> QCoro::Task<void> { co_return; }();
  };
  await(d->run(second));
  EXPECT_FALSE(ran);
  EXPECT_EQ(s.sent.size(), 1u);
  gate.release();
  s.settle();
  EXPECT_FALSE(d->busy());
  // After the release the revision is 1: the first action has finished and the second was dropped,
  // not queued.
  EXPECT_EQ(d->revision(), 1);
}

TEST(EventDetail, AFailedActionLeavesTheCopyAndShowsAToast) {
  DetailScreen s;
  s.answer = [](const SentRequest&) -> Json { throw ApiError(QStringLiteral("rate_limited"), QString(), 429); };
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("interested")));
  // The copy changes after the server has agreed, so a failure needs nothing undone. The detail is
  // free again afterwards, and no reload is asked for because nothing changed.
  EXPECT_EQ(d->event()["interested"], false);
  EXPECT_EQ(d->event()["interest_count"], 3);
  EXPECT_EQ(s.toastTexts().size(), 1);
  EXPECT_EQ(s.reloads, 0);
  EXPECT_FALSE(d->busy());
}

TEST(EventDetail, DownloadOpensTheEventsOwnFileBesideTheFeed) {
  DetailScreen s;
  s.answer = [](const SentRequest&) -> Json {
    return Json{{"url", "webcal://cal.example/feeds/cal.ics?token=abc"}};
  };
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("calDownload")));
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].method, u"POST");
  EXPECT_EQ(s.sent[0].path, u"/guilds/g1/calendar-feed");
  // The event's file address is made from the feed's: the encoded id goes in as a new last part
  // before ".ics", so cal.ics becomes cal/e%2F1.ics, and the token in the query is kept.
  EXPECT_EQ(s.launched, QStringList{QStringLiteral("webcal://cal.example/feeds/cal/e%2F1.ics?token=abc")});
  EXPECT_TRUE(s.toastTexts().isEmpty());
}

TEST(EventDetail, AFeedThatIsNoCalendarFileGivesLinkUnavailable) {
  DetailScreen s;
  // The address has no ".ics" at its end, so there is no place to put the event's id. The person
  // gets a message, and nothing is launched.
  s.answer = [](const SentRequest&) -> Json { return Json{{"url", "https://cal.example/feeds/cal"}}; };
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("calDownload")));
  EXPECT_TRUE(s.launched.isEmpty());
  EXPECT_EQ(s.toastTexts(), QStringList{s.t("calLinkUnavailable")});
}

TEST(EventDetail, OutsideAddressesOpenByScheme) {
  DetailScreen s;
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("calGoogle")));
  EXPECT_EQ(s.opened, QStringList{QStringLiteral("https://calendar.example/add?e=1")});
  // The event's own link is plain http: refused.
  s.press(d->action(QStringLiteral("calOpenLink")));
  EXPECT_EQ(s.opened.size(), 1);
  EXPECT_EQ(s.toastTexts(), QStringList{s.t("calLinkUnavailable")});
}

TEST(EventDetail, AWebcalAddressNothingOpenedIsUnavailable) {
  DetailScreen s;
  s.launcherOpens = false;
  QWidget view;
  QPointer<QWidget> alive(&view);
  // The launcher is asked here and reports that nothing opened, which is turned into an error that
  // can be shown.
  EXPECT_THROW(await(launchEventAddress(alive, s.deps(), QStringLiteral("webcal://cal.example/a.ics"))),
               ApiErrorDisplay);
  s.launcherOpens = true;
  EXPECT_NO_THROW(await(launchEventAddress(alive, s.deps(), QStringLiteral("webcal://cal.example/a.ics"))));
  EXPECT_THROW(await(launchEventAddress(alive, s.deps(), QStringLiteral("ftp://cal.example/a.ics"))), ApiErrorDisplay);
  // Two launches for three addresses: the failed webcal attempt counts, while ftp is refused by
  // its scheme before the launcher is asked.
  EXPECT_EQ(s.launched.size(), 2);
}

TEST(EventDetail, TheMenuFormShowsOnlyItsRows) {
  DetailScreen s;
  EventDetail* d = s.make(sampleEvent(), true);
  EXPECT_EQ(d->objectName(), u"event-context-menu");
  QStringList rows;
  for (KMenuItem* item : d->findChildren<KMenuItem*>()) rows << item->property("labelKey").toString();
  // The rows are compared by label key and not by text, so the language does not matter, and their
  // order is part of the check. Edit and delete are there because the sample event can be edited.
  EXPECT_EQ(rows, (QStringList{"calDetails", "interested", "calGoogle", "calDownload", "calSubscribe", "calOpenLink",
                               "edit", "delete"}));
  EXPECT_TRUE(d->reminderChoice());
  EXPECT_FALSE(d->interestCountLabel());
  EXPECT_FALSE(d->findChild<QLabel*>(QStringLiteral("event-title")));
}

TEST(EventDetail, DeleteAsksFirstAndRemovesTheWholeEvent) {
  DetailScreen s;
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("delete")));
  // Pressing delete opens the question and must not send anything yet; the request follows the
  // yes.
  EXPECT_TRUE(s.sent.empty());
  s.confirm();
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0].method, u"DELETE");
  // The path names the event alone and no occurrence, so for this weekly event the whole series
  // goes.
  EXPECT_EQ(s.sent[0].path, u"/events/e%2F1");
  EXPECT_EQ(s.reloads, 1);
}

TEST(EventDetail, EditOpensTheEditorOnTheCopy) {
  DetailScreen s;
  EventDetail* d = s.make();
  s.press(d->action(QStringLiteral("edit")));
  auto* editor = s.window->findChild<EventEditor*>();
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->isNew());
  EXPECT_EQ(editor->form().nameInput, u"Raid night");
  editor->cancelButton()->click();
  s.settle();
  // Closing the editor asks for a reload even after a cancel.
  EXPECT_EQ(s.reloads, 1);
}

class FeedScreen : public DetailScreen {
 public:
  using DetailScreen::DetailScreen;
  FeedOptions* feed() const { return window->findChild<FeedOptions*>(); }
};

TEST(CalendarFeed, SubscribeRotateAndStopWithoutTheAddressInAnyDebugLine) {
  // Static because the message handler is a plain function pointer, so its lambda cannot capture a
  // local list. It is cleared first, since a static list would keep its lines if the test ran
  // again in the same process.
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; });
  {
    // The screen lives in an inner block, so it is destroyed while the handler is still installed
    // and lines written during its teardown are checked too.
    FeedScreen s;
    int feeds = 0;
    s.answer = [&feeds](const SentRequest& r) -> Json {
      // A POST with a query is the rotation and gets the second address; a plain POST asks for the
      // feed and gets the first. The order of the two checks matters, because the second one would
      // match a rotation as well.
      if (r.method == u"POST" && r.query) return Json{{"url", "https://cal.example/feeds/secret2.ics"}};
      if (r.method == u"POST") {
        ++feeds;
        return Json{{"url", "https://cal.example/feeds/secret1.ics"},
                    {"google_subscribe", "https://calendar.example/sub?x=1"},
                    {"outlook_subscribe", "webcal://cal.example/feeds/secret1.ics"}};
      }
      return Json();
    };
    EventDetail* d = s.make();
    s.press(d->action(QStringLiteral("calSubscribe")));
    // Opening the panel asks for the feed once, and the panel then works from that reply.
    ASSERT_EQ(feeds, 1);
    FeedOptions* f = s.feed();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->addressLabel()->text(), u"https://cal.example/feeds/secret1.ics");
    // The Outlook link has the webcal scheme, so it goes to the launcher and not the way of the
    // https addresses.
    s.press(f->button(QStringLiteral("calFeedOutlook")));
    EXPECT_EQ(s.launched, QStringList{QStringLiteral("webcal://cal.example/feeds/secret1.ics")});
    s.press(f->button(QStringLiteral("calCopySubscriptionLink")));
    EXPECT_EQ(s.copied, QStringList{QStringLiteral("https://cal.example/feeds/secret1.ics")});
    EXPECT_TRUE(s.toastTexts().contains(s.t("saved")));

    s.press(f->button(QStringLiteral("calRotateLink")));
    s.confirm();
    ASSERT_EQ(s.sent.back().method, u"POST");
    EXPECT_EQ(s.sent.back().path, u"/guilds/g1/calendar-feed");
    ASSERT_TRUE(s.sent.back().query);
    EXPECT_EQ(*s.sent.back().query, (QueryMap{{QStringLiteral("rotate"), QStringLiteral("1")}}));
    // The panel takes over the new address from the rotation's reply. Copying again below proves
    // that the button uses the new address too and not the one the panel was opened with.
    EXPECT_EQ(f->addressLabel()->text(), u"https://cal.example/feeds/secret2.ics");
    s.press(f->button(QStringLiteral("calCopySubscriptionLink")));
    EXPECT_EQ(s.copied.back(), u"https://cal.example/feeds/secret2.ics");

    s.press(f->button(QStringLiteral("calStopSubscription")));
    s.confirm();
    EXPECT_EQ(s.sent.back().method, u"DELETE");
    EXPECT_EQ(s.sent.back().path, u"/guilds/g1/calendar-feed");
    s.settle();
    // Once the subscription is stopped the address is no longer valid to show, so the panel is
    // gone from the window.
    EXPECT_FALSE(s.feed());
  }
  qInstallMessageHandler(previous);
  // Both addresses contain "secret", so one search covers the first feed and the rotated one.
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST(CalendarFeed, CancellingTheRotateQuestionSendsNothing) {
  FeedScreen s;
  // The panel is built straight from a feed reply, without the detail, so a request sent in this
  // test could come from nothing but the rotate button.
  auto* f = new FeedOptions(s.deps(), QStringLiteral("g1"), Json{{"url", "https://cal.example/f.ics"}});
  s.show(f);
  s.press(f->button(QStringLiteral("calRotateLink")));
  // The cancel button is found by its label key, which is the same in every language.
  for (KButton* b : s.window->findChildren<KButton*>())
    if (b->labelKey() == u"cancel") b->click();
  s.settle();
  EXPECT_TRUE(s.sent.empty());
  EXPECT_EQ(f->addressLabel()->text(), u"https://cal.example/f.ics");
}

}  // namespace
}  // namespace kivora::test
