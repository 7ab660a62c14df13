// The inbox list as a person sees and uses it, offscreen over a service that
// answers as the test says: one header per place and day, previews hidden
// while streaming, the row's buttons by window width, and each action
// telling the owner only when it succeeded.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/inbox_list_rules.h"
#include "ui/chat/slim_inbox_list.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_toast.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// The fixture's clock stands at 2024-05-01 09:00 UTC; "now" for the rows.
Json inboxMessage(const char* id, const char* channelId, const char* content, const QDateTime& at,
                  Json extra = Json::object()) {
  // The sender is user "2" in all rows made here, which is why titles start with that user's name.
  return chatMessage(QString::fromLatin1(id), QString::fromLatin1(channelId), QStringLiteral("2"), at,
                     QString::fromUtf8(content), std::move(extra));
}

class InboxListView : public ::testing::Test {
 protected:
  void SetUp() override {
    // This setting is global and outlives the test, so TearDown has to switch it off again. With
    // motion reduced, the tests need not wait for animations.
    KMotion::setUserReduceMotion(true);
    make(QSize(1280, 800));
  }
  void TearDown() override {
    // The list lives in the screen's window. The pointer is cleared before the window goes, so
    // that it does not dangle.
    list = nullptr;
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  void make(QSize size) {
    // A test may call make again for another window width. Lists and rows of the earlier screen
    // are gone after that and must be fetched anew.
    list = nullptr;
    screen = std::make_unique<ChatScreen>(size, rest.apiBase());
    // The client's clock is set to the same moment that now() gives, so ages and day headings in
    // the rows can be worked out from now().
    screen->root.clock.setNow(now().toMSecsSinceEpoch());
    // The client knows guild "10" ("Lounge", channels "100" and "101") and
    // one direct message "900".
    screen->root.setDms({QStringLiteral("zoe")});
  }
  QDateTime now() const { return QDateTime::fromString(QStringLiteral("2024-05-01T15:00:00Z"), Qt::ISODate); }
  // Hands the list its data with two callbacks that stand for the owner: one counts reported
  // changes, the other notes the ids of opened messages. The pump lets the rows be laid out before
  // a test looks for them.
  SlimInboxList* show(Json data, const char* tab = "mentions") {
    list = new SlimInboxList(
        *screen->deps, std::move(data), QString::fromLatin1(tab), [this] { ++changes; },
        [this](Message m) { opened << m.id(); }, screen->window.get());
    screen->show(list);
    screen->pump();
    return list;
  }
  SlimInboxRow* row(const char* channelId, const char* id) {
    // Rows are found by channel and message id: row("100", "1") asks for "inbox:100:1". The answer
    // is null when there is no such row, which tests use to show that one is absent.
    return list->row(QStringLiteral("inbox:%1:%2").arg(QLatin1String(channelId), QLatin1String(id)));
  }
  QStringList toasts() {
    QStringList out;
    // There may be no toast holder for the window, which counts as no toasts.
    if (KToasts* t = KToasts::of(screen->window.get()))
      for (const auto& toast : t->toasts()) out << toast->text;
    return out;
  }
  bool waitFor(const std::function<bool()>& done) {
    // Pumps the screen before each look at the condition, so that replies of the service are
    // handled while waiting. It gives up with false after five seconds.
    return QTest::qWaitFor(
        [&] {
          screen->pump(1);
          return done();
        },
        5000);
  }

  // Declared before screen and therefore destroyed after it, since the client inside the screen
  // talks to this service.
  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  SlimInboxList* list = nullptr;
  // Counts over the whole test and is not reset by make or show.
  int changes = 0;
  QStringList opened;
};

TEST_F(InboxListView, OneHeaderForEachPlaceAndDayInTheirOrder) {
  // One hour before 15:00 is 14:00 on the same UTC day, and a full day before is 30 April. The
  // lounge therefore appears under two headers, while the message given last is the only one of
  // the older day.
  const QDateTime today = now().addSecs(-3600);
  const QDateTime yesterday = now().addDays(-1);
  Json data = Json::array({
      inboxMessage("1", "100", "in the lounge", today),
      inboxMessage("2", "900", "a direct line", today),
      // A channel of a server the client does not list, with its own server.
      inboxMessage("3", "555", "elsewhere", today,
                   Json{{"guild", {{"id", "77"}, {"name", "Far"}}}, {"channel", {{"id", "555"}, {"name", "far"}}}}),
      inboxMessage("4", "100", "older", yesterday),
  });
  show(std::move(data));
  // Stops here if a message was dropped, before headers are compared.
  ASSERT_EQ(list->entries().size(), 4);
  const QString dm = screen->t("directMessages");
  const QString todayText = screen->t("today");
  EXPECT_EQ(list->headerTexts(),
            QStringList({dm + QStringLiteral(" · ") + todayText, QStringLiteral("Lounge · ") + todayText,
                         QStringLiteral("Far · ") + todayText, QStringLiteral("Lounge · ") + screen->t("yesterday")}))
      << "\"dm:\" scopes sort before \"guild:\"; the lounge's name comes from the client's own list";
  SlimInboxRow* lounge = row("100", "1");
  ASSERT_TRUE(lounge);
  EXPECT_EQ(lounge->titleLabel()->property("fullText").toString(), QStringLiteral("user2 · #general"));
  EXPECT_EQ(lounge->previewLabel()->property("fullText").toString(), QStringLiteral("in the lounge"));
  // Exactly 3600 seconds count as one hour and no longer as 60 minutes.
  EXPECT_EQ(lounge->timeLabel()->text(), screen->t("hoursAgo").replace(QStringLiteral("{count}"), QStringLiteral("1")));
}

TEST_F(InboxListView, AReminderIsListedUnderTheDayItFires) {
  // The two times are set apart on purpose: the message is three days old, the reminder fired a
  // minute ago. The header must follow the second and the age in the row the first.
  const QDateTime sent = now().addDays(-3);
  Json data = Json::array({Json{{"id", "r1"},
                                {"remind_at", now().addSecs(-60).toString(Qt::ISODate).toStdString()},
                                {"message", inboxMessage("5", "100", "remember me", sent)}}});
  show(std::move(data), "reminders");
  ASSERT_EQ(list->headerTexts().size(), 1);
  EXPECT_EQ(list->headerTexts().front(), QStringLiteral("Lounge · ") + screen->t("today"));
  // The row is keyed by the id of the message inside, "5", and not by the reminder's own id.
  SlimInboxRow* r = row("100", "5");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->actionButton(QStringLiteral("delete")));
  EXPECT_EQ(r->timeLabel()->text(), screen->t("daysAgo").replace(QStringLiteral("{count}"), QStringLiteral("3")))
      << "the age is the message's, not the reminder's";
}

class InboxListEmpty : public InboxListView, public ::testing::WithParamInterface<const char*> {};

TEST_P(InboxListEmpty, ShowsOnlyTheEmptyState) {
  // The text is parsed first, so the list is tried with values that are not arrays and with arrays
  // whose elements hold no usable message.
  show(parseJson(QByteArray(GetParam())));
  EXPECT_TRUE(list->empty());
  // The empty state is itself a row: the list reports that it is empty and yet has a row count of
  // one.
  EXPECT_EQ(list->rowCount(), 1);
  ASSERT_TRUE(list->rowWidget(QStringLiteral("inbox-empty")));
  QStringList texts;
  for (QLabel* l : list->rowWidget(QStringLiteral("inbox-empty"))->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(screen->t("inboxEmptyTitle")));
  EXPECT_TRUE(texts.contains(screen->t("inboxEmptyBody")));
}

// Four replies are not filled lists at all: an empty array, an object, null and a string. The
// others are arrays whose elements give no entry: numbers, strings, an empty object, a group
// without messages, and a message without an id.
INSTANTIATE_TEST_SUITE_P(Replies, InboxListEmpty,
                         ::testing::Values("[]", "{}", "null", "\"inbox\"", "[1, \"x\", {}]", "[{\"messages\": []}]",
                                           "[{\"content\": \"no id\"}]"));

TEST_F(InboxListView, WhileStreamingOnlyServerMessagesKeepTheirText) {
  // The settings are copied, one key is changed and the whole object is put back, so the other
  // settings keep their values. This comes before show, so the rows are built with streaming
  // already on.
  Json settings = screen->root.state->desktop().settings();
  settings["streamer_mode"] = true;
  screen->root.state->desktop().setSettings(settings);
  show(Json::array({inboxMessage("1", "100", "server text", now().addSecs(-120)),
                    inboxMessage("2", "900", "secret", now().addSecs(-120)),
                    inboxMessage("3", "901", "unknown dm", now().addSecs(-120))}));
  EXPECT_EQ(row("100", "1")->previewLabel()->property("fullText").toString(), QStringLiteral("server text"));
  EXPECT_EQ(row("900", "2")->previewLabel()->property("fullText").toString(), screen->t("hiddenPreview"));
  // Channel 901 is neither a listed direct message nor a channel of a known server. What cannot be
  // placed is hidden, so the text is shown only where a server is certain.
  EXPECT_EQ(row("901", "3")->previewLabel()->property("fullText").toString(), screen->t("hiddenPreview"));
}

TEST_F(InboxListView, AWideRowOffersMarkReadAndMuteANarrowOneOnlyTheReminderDelete) {
  // The group carries no unread flag of its own; the tab name passed to show is what marks its
  // message as unread.
  Json unreadGroup = Json{{"messages", Json::array({inboxMessage("1", "100", "hi", now().addSecs(-120))})}};
  show(Json::array({unreadGroup}), "unread");
  SlimInboxRow* wide = row("100", "1");
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->entry().unread) << "a group of the unread tab is unread";
  // isVisibleTo asks whether the dot would show if its row did, so the answer does not depend on
  // the window being on screen.
  EXPECT_TRUE(wide->unreadDot()->isVisibleTo(wide));
  EXPECT_TRUE(wide->actionButton(QStringLiteral("markRead")));
  EXPECT_TRUE(wide->actionButton(QStringLiteral("muteChannel")));
  EXPECT_FALSE(wide->actionButton(QStringLiteral("delete")));

  // Builds a new screen of 600 pixels for the same data. The row named wide went with the old one
  // and must not be used from here on.
  make(QSize(600, 800));
  show(Json::array({unreadGroup}), "unread");
  SlimInboxRow* narrow = row("100", "1");
  ASSERT_TRUE(narrow);
  EXPECT_FALSE(narrow->actionButton(QStringLiteral("markRead")));
  EXPECT_FALSE(narrow->actionButton(QStringLiteral("muteChannel")));
}

TEST_F(InboxListView, MarkReadAcknowledgesTheChannelsNewestMessageAndTellsTheOwner) {
  // The channel's newest message is 40 while the row shows 1. Only an ack of 40 proves that the
  // newest was looked up; an ack of 1 would leave the later messages unread.
  rest.on("GET", QStringLiteral("/channels/100/messages"),
          Json::array({inboxMessage("40", "100", "newest", now().addSecs(-10))}));
  // The unread flag in the message gives the row its markRead button outside the unread tab.
  show(Json::array({inboxMessage("1", "100", "hi", now().addSecs(-120), Json{{"unread", true}})}));
  row("100", "1")->actionButton(QStringLiteral("markRead"))->click();
  // The owner is told only after the service has answered, so this wait also makes sure that the
  // ack counted below has been sent.
  ASSERT_TRUE(waitFor([&] { return changes == 1; }));
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/100/messages/40/ack")), 1);
  EXPECT_TRUE(row("100", "1")) << "the row stays until the owner's new data says otherwise";
}

TEST_F(InboxListView, MuteAsksForeverAndAFailureIsAToastThatTellsNobody) {
  const QString path = QStringLiteral("/channels/100/notification-settings");
  show(Json::array({inboxMessage("1", "100", "hi", now().addSecs(-120))}));
  row("100", "1")->actionButton(QStringLiteral("muteChannel"))->click();
  ASSERT_TRUE(waitFor([&] { return changes == 1; }));
  EXPECT_EQ(rest.lastBody("PATCH", path), (Json{{"mute_for", "forever"}}));

  // The first mute went through; from here the same path answers with 500, so one row shows both
  // outcomes.
  rest.fail("PATCH", path, 500, "server_error");
  row("100", "1")->actionButton(QStringLiteral("muteChannel"))->click();
  // The count must reach two because the first, successful mute already made one PATCH.
  ASSERT_TRUE(waitFor([&] { return rest.count("PATCH", path) == 2 && !toasts().isEmpty(); }));
  // One more round of events gives a wrongly sent change report time to arrive before the count is
  // checked.
  screen->pump();
  EXPECT_EQ(changes, 1) << "a failed mute leaves the data as it was";
}

TEST_F(InboxListView, ARemovedReminderThatWasAlreadyGoneCountsAsDone) {
  // A 404 means that the reminder no longer exists, which is what the user wanted. It is therefore
  // handled as success: the owner is told and no toast appears.
  rest.fail("DELETE", QStringLiteral("/inbox/reminders/r1"), 404, "not_found");
  show(Json::array({Json{{"id", "r1"},
                         {"remind_at", now().toString(Qt::ISODate).toStdString()},
                         {"message", inboxMessage("5", "100", "x", now().addSecs(-60))}}}),
       "reminders");
  row("100", "5")->actionButton(QStringLiteral("delete"))->click();
  ASSERT_TRUE(waitFor([&] { return changes == 1; }));
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/inbox/reminders/r1")), 1);
  EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(InboxListView, ATapOpensTheMessageAndASwipeToTheEndMarksItRead) {
  rest.on("GET", QStringLiteral("/channels/100/messages"),
          Json::array({inboxMessage("40", "100", "newest", now().addSecs(-10))}));
  show(Json::array({inboxMessage("1", "100", "hi", now().addSecs(-120), Json{{"unread", true}})}));
  SlimInboxRow* r = row("100", "1");
  ASSERT_TRUE(r);
  const QPoint middle(r->width() / 2, r->height() / 2);
  // Press and release at one point count as a tap, and the owner gets the id of the message.
  QTest::mouseClick(r, Qt::LeftButton, {}, middle);
  ASSERT_TRUE(waitFor([&] { return opened == QStringList{QStringLiteral("1")}; }));

  // A short drag springs back and does nothing.
  QTest::mousePress(r, Qt::LeftButton, {}, QPoint(40, middle.y()));
  // Ends ten pixels short of the threshold. The offset is read while the button is still down, to
  // show that the row follows the pointer.
  QTest::mouseMove(r, QPoint(40 + int(kInboxListMetrics.swipeThreshold) - 10, middle.y()));
  EXPECT_GT(r->swipeOffset(), 0);
  QTest::mouseRelease(r, Qt::LeftButton, {}, QPoint(40 + int(kInboxListMetrics.swipeThreshold) - 10, middle.y()));
  EXPECT_EQ(r->swipeOffset(), 0);
  screen->pump();
  // Marking as read begins by fetching the channel's newest message, so no GET means that it was
  // not even started.
  EXPECT_EQ(rest.count("GET", QStringLiteral("/channels/100/messages")), 0);
  EXPECT_EQ(opened.size(), 1) << "a drag is no tap";

  QTest::mousePress(r, Qt::LeftButton, {}, QPoint(20, middle.y()));
  // Travels twenty pixels past the threshold, which on release does the same as the markRead
  // button: look up message 40, acknowledge it, tell the owner.
  QTest::mouseMove(r, QPoint(20 + int(kInboxListMetrics.swipeThreshold) + 20, middle.y()));
  QTest::mouseRelease(r, Qt::LeftButton, {}, QPoint(20 + int(kInboxListMetrics.swipeThreshold) + 20, middle.y()));
  ASSERT_TRUE(waitFor([&] { return changes == 1; }));
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/100/messages/40/ack")), 1);
  EXPECT_EQ(r->swipeOffset(), 0) << "the swipe never dismisses the row";
}

TEST_F(InboxListView, NewDataKeepsTheRowsOfMessagesThatStay) {
  show(Json::array(
      {inboxMessage("1", "100", "one", now().addSecs(-120)), inboxMessage("2", "100", "two", now().addSecs(-60))}));
  // The pointer is kept to see whether the same widget is still in use after the data changes.
  SlimInboxRow* kept = row("100", "1");
  ASSERT_TRUE(kept);
  // Message 1 comes back with new text and message 2 is left out, which covers a changed row and a
  // dropped one in a single update.
  list->setData(Json::array({inboxMessage("1", "100", "one, edited", now().addSecs(-120))}),
                QStringLiteral("mentions"));
  screen->pump();
  // Channel and message id are unchanged, so the row's key is too, and the widget is given the new
  // text instead of being rebuilt.
  EXPECT_EQ(row("100", "1"), kept);
  EXPECT_EQ(kept->previewLabel()->property("fullText").toString(), QStringLiteral("one, edited"));
  EXPECT_FALSE(row("100", "2"));
}

// ---- the rules behind the rows ----------------------------------------------------

struct PreviewCase {
  const char* name;
  const char* content;
  bool guild;
  bool direct;
  bool streamer;
  const char* expect;
  // True when expect is a translation key such as "attach", false when it is the message's own
  // text.
  bool key;
};

class InboxListPreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(InboxListPreview, FollowsTheTable) {
  const PreviewCase& c = GetParam();
  InboxEntry e;
  e.message = Message(Json{{"id", "1"}, {"channel_id", "100"}, {"content", c.content}});
  e.channel = Channel(Json{{"id", "100"}});
  if (c.guild) e.guild = Json{{"id", "10"}, {"name", "Lounge"}};
  // The listed channel has the same id as the entry's, "100", so with direct set the entry matches
  // a known direct message even if it also carries a server.
  const QList<Channel> dms = c.direct ? QList<Channel>{Channel(Json{{"id", "100"}})} : QList<Channel>{};
  const InboxPreview p = inboxPreview(e, c.streamer, dms);
  EXPECT_EQ(p.text, QString::fromUtf8(c.expect));
  EXPECT_EQ(p.key, c.key);
}

// Hiding is decided before the text is looked at: while streaming, an entry without a server or
// listed as direct gives hiddenPreview, even when blank. Otherwise runs of white space shrink to
// one space and the ends are trimmed, so "  a\n\n b\t c  " becomes "a b c", and if nothing is left
// the result is the key attach.
INSTANTIATE_TEST_SUITE_P(
    Cases, InboxListPreview,
    ::testing::Values(
        PreviewCase{"Plain", "hello", true, false, false, "hello", false},
        PreviewCase{"WhiteSpaceRunsBecomeOneSpace", "  a\n\n b\t c  ", true, false, false, "a b c", false},
        PreviewCase{"BlankShowsAttach", " \n ", true, false, false, "attach", true},
        PreviewCase{"StreamingServerKeepsText", "hello", true, false, true, "hello", false},
        PreviewCase{"StreamingDirectIsHidden", "hello", false, false, true, "hiddenPreview", true},
        PreviewCase{"StreamingServerChannelListedAsDirectIsHidden", "hello", true, true, true, "hiddenPreview", true},
        PreviewCase{"StreamingBlankIsHiddenNotAttach", "", false, false, true, "hiddenPreview", true}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the title table. The author is Marina in all of them, so the rows differ only in the
// part after the name.
struct TitleCase {
  const char* name;
  const char* channel;  // the channel's JSON
  const char* viewer;   // the viewer id the channel carries, or null
  const char* expect;
};

class InboxListTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(InboxListTitle, FollowsTheTable) {
  const TitleCase& c = GetParam();
  InboxEntry e;
  e.message = Message(Json{{"id", "1"},
                           {"channel_id", "100"},
                           {"author", {{"id", "2"}, {"username", "marina"}, {"display_name", "Marina"}}}});
  std::optional<QString> viewer;
  if (c.viewer) viewer = QString::fromLatin1(c.viewer);
  // The viewer id goes into the channel itself; with it, the channel can tell which recipient of a
  // direct message is the other party.
  e.channel = Channel(Json::parse(c.channel), viewer);
  EXPECT_EQ(inboxRowTitle(e), QString::fromUtf8(c.expect));
}

// With viewer "2", the recipients "1" and "2" leave ana as the other party, giving "Marina ·
// #ana". Without a viewer the other party is not known and the channel part is left out, as it is
// for a channel with no name. A group uses its own name.
INSTANTIATE_TEST_SUITE_P(
    Cases, InboxListTitle,
    ::testing::Values(
        TitleCase{"ServerChannel", R"({"id":"100","guild_id":"10","name":"general"})", nullptr, "Marina · #general"},
        TitleCase{"UnknownChannelHasNoChannelPart", R"({"id":"100"})", nullptr, "Marina"},
        TitleCase{"DirectMessageWithoutViewerHasNoChannelPart",
                  R"({"id":"100","type":"dm","recipients":[{"id":"2","username":"marina","display_name":"Marina"}]})",
                  nullptr, "Marina"},
        TitleCase{
            "DirectMessageNamesTheOtherParty",
            R"({"id":"100","type":"dm","recipients":[{"id":"1","username":"ana"},{"id":"2","username":"marina","display_name":"Marina"}]})",
            "2", "Marina · #ana"},
        TitleCase{"GroupByItsName", R"({"id":"100","type":"group_dm","name":"Weekend plans"})", "1",
                  "Marina · #Weekend plans"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InboxListRows, ActionsByWidthUnreadAndReminder) {
  InboxEntry e;
  // The second argument says whether the row is wide. A plain entry that is read and no reminder
  // still offers the mute there, and nothing when narrow.
  EXPECT_EQ(inboxRowActions(e, true), QStringList({QStringLiteral("muteChannel")}));
  EXPECT_TRUE(inboxRowActions(e, false).isEmpty());
  e.unread = true;
  EXPECT_EQ(inboxRowActions(e, true), QStringList({QStringLiteral("markRead"), QStringLiteral("muteChannel")}));
  e.reminderId = QStringLiteral("r");
  // The entry is still unread here, yet the narrow row offers only the delete: width removes
  // markRead and muteChannel, while the delete depends on the reminder id alone.
  EXPECT_EQ(inboxRowActions(e, false), QStringList({QStringLiteral("delete")}));
  EXPECT_EQ(inboxRowActions(e, true),
            QStringList({QStringLiteral("markRead"), QStringLiteral("muteChannel"), QStringLiteral("delete")}));
}

TEST(InboxListRows, TheAvatarIsTheServersWhenItHasOneElseTheAuthors) {
  InboxEntry e;
  e.message = Message(Json{{"id", "1"}, {"author", {{"id", "2"}, {"username", "ana"}, {"avatar_url", "a.png"}}}});
  InboxAvatar a = inboxAvatar(e);
  EXPECT_EQ(a.image, QStringLiteral("a.png"));
  EXPECT_EQ(a.name, QStringLiteral("ana"));
  e.guild = Json{{"id", "10"}, {"name", "Lounge"}, {"icon_url", "g.png"}};
  a = inboxAvatar(e);
  // Picture and name change together, so the server's picture is not shown with the author's name.
  EXPECT_EQ(a.image, QStringLiteral("g.png"));
  EXPECT_EQ(a.name, QStringLiteral("Lounge"));
  // The keys are present but null, as a service may send them. Both picture and name must then
  // fall back to the author's.
  e.guild = Json{{"id", "10"}, {"name", nullptr}, {"icon_url", nullptr}};
  a = inboxAvatar(e);
  EXPECT_EQ(a.image, QStringLiteral("a.png")) << "null is no picture";
  EXPECT_EQ(a.name, QStringLiteral("ana"));
}

TEST(InboxListRows, RelativeTimesOnTheCallersClock) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T15:00:00Z"), Qt::ISODate);
  auto t = [](const QString& key) { return key + QStringLiteral(":{count}"); };
  EXPECT_EQ(inboxRelativeTime(now.addSecs(-59), now, t),
            QStringLiteral("justNow:{count}").replace(QStringLiteral("{count}"), QStringLiteral("0")));
  // The age would be minus 30 seconds; it is shown as zero and not as a negative count.
  EXPECT_EQ(inboxRelativeTime(now.addSecs(30), now, t), QStringLiteral("justNow:0")) << "a time in the future";
  EXPECT_EQ(inboxRelativeTime(now.addSecs(-60), now, t), QStringLiteral("minutesAgo:1"));
  // Counts are rounded down: 3599 seconds are 59 full minutes, and one second more gives the first
  // hour. In the same way 86399 seconds are still 23 hours.
  EXPECT_EQ(inboxRelativeTime(now.addSecs(-3599), now, t), QStringLiteral("minutesAgo:59"));
  EXPECT_EQ(inboxRelativeTime(now.addSecs(-3600), now, t), QStringLiteral("hoursAgo:1"));
  EXPECT_EQ(inboxRelativeTime(now.addSecs(-86399), now, t), QStringLiteral("hoursAgo:23"));
  EXPECT_EQ(inboxRelativeTime(now.addDays(-2), now, t), QStringLiteral("daysAgo:2"));
}

}  // namespace
}  // namespace kivora::test
