// The conversation as a person sees it, over a state that holds ten
// thousand messages: it opens at the newest end, a jump lands on its
// message with a third of the free space below, a newer jump ends an older
// one, messages that arrive while it is open enter once, and the rows
// around a new-messages marker, a context window and an empty channel read
// as they should.
#include <gtest/gtest.h>

#include <QLabel>

#include "data/loopback_server.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/kit/user_avatar.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/history_items.h"
#include "ui/chat/side_views.h"
#include "ui/composer/composer.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Drives a whole chat screen: a test puts messages into the state, opens the conversation, pumps
// the screen and then reads the built rows, their rectangles and the scroll position. Later
// changes go in as direct edits of the state, as gateway events, or as answers of a loopback
// service that can also hold a request back. Row 0 is the start of the history, so the message at
// position i sits on row i + 1. Motion is reduced unless a test turns it on, and the static
// setting is put back after each test.
class ConversationHistoryView : public testing::Test {
 protected:
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
};

TEST_F(ConversationHistoryView, OpensAtTheNewestEnd) {
  ChatScreen s;
  s.deliver(s.many(400));
  ChatConversation* c = s.conversation();
  s.pump();
  HistoryView* view = c->history();
  EXPECT_TRUE(view->atBottom());
  EXPECT_EQ(view->itemCount(), 401) << "the welcome row and one row per message";
  EXPECT_TRUE(c->messageRow(400)) << "the newest message is built";
  // With a long list only the rows near the screen are built, so builtItem() gives null for row 0
  // here.
  EXPECT_FALSE(view->builtItem(0)) << "the welcome of a long history is far above";
}

TEST_F(ConversationHistoryView, AJumpFiveThousandUpLandsOnItsMessage) {
  ChatScreen s;
  const QList<Message> all = s.many(10000);
  s.openWindow(all, all[4999].id());
  ChatConversation* c = s.conversation();
  // A jump works towards its target in several steps, so the screen is pumped more often than for
  // a plain opening.
  s.pump(12);
  MessagesArea& messages = s.root.state->messages();
  EXPECT_FALSE(messages.jumpMessageId().has_value()) << "cleared once the target's tile is built";
  const int row = c->rowOfMessage(all[4999].id());
  ASSERT_GT(row, 0);
  ASSERT_TRUE(c->messageRow(row));
  const QRectF r = c->history()->itemRect(row);
  // The free space is what the row leaves of the viewport, and the gap under the row has to be the
  // alignment's share of it. With a viewport of 700, a row of 100 and a share of one third, 600
  // are free and the row's bottom ends 200 above the viewport's.
  const double free = c->history()->viewport()->height() - r.height();
  EXPECT_NEAR(c->history()->viewport()->height() - r.bottom(), free * kHistoryMetrics.jumpAlignment, 1.5);
  EXPECT_LE(c->lastJumpSteps(), kHistoryMetrics.jumpSteps + 1);
  EXPECT_LT(c->history()->builtCount(), 400) << "the jump never built the list";
}

TEST_F(ConversationHistoryView, ANewerJumpEndsTheOlderOne) {
  ChatScreen s;
  const QList<Message> all = s.many(10000);
  s.openWindow(all, all[2000].id());
  // Asked for before the second window opens, so the conversation already exists, with the first
  // target still pending, when the target changes.
  ChatConversation* c = s.conversation();
  // The second jump starts before the first took a step.
  s.openWindow(all, all[8000].id());
  s.pump(12);
  EXPECT_FALSE(s.root.state->messages().jumpMessageId().has_value());
  const int second = c->rowOfMessage(all[8000].id());
  ASSERT_TRUE(c->messageRow(second));
  const QRectF r = c->history()->itemRect(second);
  // Only being wholly on screen is required here; the exact place is checked by the tests with a
  // single jump.
  EXPECT_GE(r.top(), 0);
  EXPECT_LE(r.bottom(), c->history()->viewport()->height());
  // The targets sit on rows 2001 and 8001. A built row at the first one would mean that the view
  // was there instead of at the second.
  EXPECT_FALSE(c->messageRow(c->rowOfMessage(all[2000].id()))) << "the first target is far away, never reached";
}

// Opening a channel at a message from a notification: the jump runs on the
// cached messages, and the channel's first page from the service (older
// messages above, the newest below) arrives while the final scroll is
// still under way. The jump still ends on its message, not where the same
// distance from the top pointed before the page came.
TEST_F(ConversationHistoryView, AJumpEndsOnItsMessageWhenThePageArrivesDuringTheFinalScroll) {
  // The final scroll has to take time, or the page could not arrive in the middle of it.
  KMotion::setUserReduceMotion(false);
  ChatScreen s;
  const QList<Message> all = s.many(400);
  // What the gateway had cached: the 60 messages before the newest two.
  s.deliver(all.mid(338, 60));
  ChatConversation* c = s.conversation();
  s.pump();
  ASSERT_TRUE(c->history()->atBottom());
  // Index 367 is position 29 of the sixty cached messages, which is row 30. Once the full page is
  // in, the same message is on row 368, with 338 rows added above it.
  const QString target = all[367].id();
  s.root.state->messages().jumpTo(target);
  // Few pumps on purpose: the target's tile has to be built while the scroll towards it is still
  // running. The two assertions below confirm both halves.
  s.pump(2);
  ASSERT_FALSE(s.root.state->messages().jumpMessageId().has_value()) << "the target's tile was built";
  ASSERT_TRUE(c->history()->animating()) << "the final scroll is under way";
  // The clock is moved by hand, so a third of the scroll's duration has passed when the page is
  // delivered, whatever the speed of the machine.
  s.root.clock.advance(kHistoryMetrics.jumpMs / 3);
  s.pump(1);
  // The first page: older messages above the cached ones, and the two
  // that arrived meanwhile below.
  s.deliver(all);
  // Thirty steps of 16 ms give the scroll another 480 ms of clock time, with a pump after each so
  // that it moves frame by frame. The check after the loop confirms that it came to its end.
  for (int i = 0; i < 30; ++i) {
    s.root.clock.advance(16);
    s.pump(1);
  }
  EXPECT_FALSE(c->history()->animating());
  // The row is looked up by id only now, because the page above has changed its number.
  const int row = c->rowOfMessage(target);
  ASSERT_GT(row, 0);
  ASSERT_TRUE(c->messageRow(row));
  const QRectF r = c->history()->itemRect(row);
  const double vh = c->history()->viewport()->height();
  EXPECT_GE(r.top(), 0) << "the message is on screen";
  EXPECT_LE(r.bottom(), vh);
  EXPECT_NEAR(vh - r.bottom(), (vh - r.height()) * kHistoryMetrics.jumpAlignment, 1.5);
  EXPECT_FALSE(c->history()->atBottom()) << "the two newest wait below, the view is on the target";
}

// The failure line ("You are offline…") stands in line with the composer's
// row, at the full width and at a narrow one.
TEST_F(ConversationHistoryView, TheFailureLineStartsWhereTheComposerDoes) {
  ChatScreen s;
  s.root.state->session().showFailure(QStringLiteral("You are offline. Check your connection."));
  ChatConversation* c = s.conversation();
  s.pump();
  for (const bool narrow : {false, true}) {
    c->setNarrow(narrow);
    s.pump();
    QLabel* line = c->failureLine();
    ASSERT_TRUE(line->isVisible());
    QWidget* attach = c->composerColumn()->attachControl();
    // The text starts inside the label's margins, so contentsRect() is measured rather than the
    // label's own edge. Both points are mapped to the window, since the two widgets do not share a
    // coordinate system.
    const int text = line->mapTo(s.window.get(), line->contentsRect().topLeft()).x();
    const int row = attach->mapTo(s.window.get(), QPoint()).x();
    EXPECT_EQ(text, row) << (narrow ? "narrow" : "wide");
    // Without this check the line and the control could both stand at the very edge and still
    // agree.
    EXPECT_GT(text, c->mapTo(s.window.get(), QPoint()).x()) << "not at the column's edge";
  }
}

TEST_F(ConversationHistoryView, AJumpToAnUnlistedMessageKeepsItsTarget) {
  ChatScreen s;
  const QList<Message> all = s.many(300);
  s.openWindow(all, QStringLiteral("999999999"));
  // Called only so that the conversation exists and can try the jump.
  s.conversation();
  s.pump(12);
  // A jump gives up its target once the target's tile is built. This id is in no row, so no tile
  // can be built and the target has to stay.
  EXPECT_EQ(s.root.state->messages().jumpMessageId(), std::optional<QString>(QStringLiteral("999999999")))
      << "the next change of the history tries again";
}

TEST_F(ConversationHistoryView, AMessageThatArrivesEntersOnceOthersNever) {
  KMotion::setUserReduceMotion(false);
  ChatScreen s;
  s.deliver(s.many(20));
  ChatConversation* c = s.conversation();
  s.pump();
  // Rows that are not built give null and are skipped, so the loop does not depend on how many fit
  // the screen.
  for (int row = 1; row <= 20; ++row)
    if (MessageRow* r = c->messageRow(row)) {
      EXPECT_FALSE(r->entering()) << "row " << row << " was there on opening";
    }
  s.root.state->messages()._upsert(Message(chatMessage(QStringLiteral("200000"), s.channelId(), QStringLiteral("2"),
                                                       s.at(20 * 7), QStringLiteral("fresh"))));
  // The upsert changes the store's record and the step of the revision marks the change; the edit
  // further down uses the same pair.
  s.root.state->messages().revision().step();
  s.settle();
  const int row = c->rowOfMessage(QStringLiteral("200000"));
  ASSERT_TRUE(c->messageRow(row));
  EXPECT_TRUE(c->messageRow(row)->entering());
  // The neighbour above was there on opening, so it must not enter along with the new message.
  EXPECT_FALSE(c->messageRow(row - 1)->entering());
  // Built again (an edit of the same message) it does not enter again.
  s.root.state->messages()._upsert(
      Message(chatMessage(QStringLiteral("200000"), s.channelId(), QStringLiteral("2"), s.at(20 * 7),
                          QStringLiteral("fresh, edited"), {{"edited_at", "2024-05-01T12:00:00Z"}})));
  s.root.state->messages().revision().step();
  s.settle();
  // The row number from before the edit still holds: the id and the time are the same, so the
  // message keeps its position.
  ASSERT_TRUE(c->messageRow(row));
  EXPECT_FALSE(c->messageRow(row)->entering());
}

// Rows are found by halving over the ids where they are numbers in order,
// and by looking at every row where they are not: ids of growing length,
// leading zeros, a local id and one never delivered.
TEST_F(ConversationHistoryView, FindsEveryRowWhateverItsIdLooksLike) {
  struct Case {
    const char* name;
    QStringList ids;
  };
  // Text order would put "100" before "98", so the growing lengths tell numeric order from text
  // order. The longest id, 12345678901234567890, is beyond a signed 64-bit integer, whose largest
  // value is 9223372036854775807.
  const Case cases[] = {
      {"growing lengths",
       {QStringLiteral("7"), QStringLiteral("98"), QStringLiteral("99"), QStringLiteral("100"), QStringLiteral("999"),
        QStringLiteral("1000"), QStringLiteral("12345678901234567890")}},
      {"leading zeros", {QStringLiteral("5"), QStringLiteral("006"), QStringLiteral("7"), QStringLiteral("0008")}},
      {"a local id among numbers",
       {QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("pending-1"), QStringLiteral("12"),
        QStringLiteral("13")}},
      {"one row", {QStringLiteral("42")}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets its own screen, so no message of the case before is in the list.
    ChatScreen s;
    QList<Message> list;
    for (int i = 0; i < k.ids.size(); ++i)
      list << Message(chatMessage(k.ids[i], s.channelId(), QStringLiteral("2"), s.at(i), QStringLiteral("m%1").arg(i)));
    s.deliver(list);
    ChatConversation* c = s.conversation();
    s.pump();
    ASSERT_EQ(c->messages().size(), k.ids.size());
    // The ids are read back from the conversation and not from the case, so this tests finding a
    // row in whatever order the list has there.
    for (qsizetype i = 0; i < c->messages().size(); ++i) {
      const QString id = c->messages()[i].id();
      EXPECT_EQ(c->rowOfMessage(id), int(i) + 1) << id.toStdString();
    }
    EXPECT_EQ(c->rowOfMessage(QStringLiteral("424242")), -1) << "a number between or beyond the rows";
    // "006" is a row's id; "6", the same number written another way, is not.
    EXPECT_EQ(c->rowOfMessage(QStringLiteral("6")), -1);
  }
}

TEST_F(ConversationHistoryView, AnOlderPageNeverAnimates) {
  KMotion::setUserReduceMotion(false);
  ChatScreen s;
  // The list starts at offset 100 and the page below at 0, so the two do not overlap and the count
  // comes to 60.
  s.deliver(s.many(30, 100));
  ChatConversation* c = s.conversation();
  s.pump();
  s.root.state->messages().mergeOlderPage(s.channelId(), s.many(30, 0));
  s.root.state->messages()._messageChanged(s.channelId());
  s.root.state->messages().revision().step();
  s.settle();
  EXPECT_EQ(c->messages().size(), 60);
  // Only built rows can carry an entrance, so it is enough to go over the built indexes.
  for (int row : c->history()->builtIndexes())
    if (MessageRow* r = c->messageRow(row)) {
      EXPECT_FALSE(r->entering()) << "row " << row;
    }
}

TEST_F(ConversationHistoryView, TheNewMessagesMarkerSitsOnTheNewestOfAnUnreadChannel) {
  ChatScreen s;
  // Only the unread flag is set and no read mark is given, so the newest of the five messages, on
  // row 5, is expected to carry the marker.
  s.root.state->community().editChannel(Json(s.channelId().toStdString()), [](Json& c) {
    c["unread"] = true;
    return true;
  });
  s.deliver(s.many(5));
  ChatConversation* c = s.conversation();
  s.pump();
  ASSERT_TRUE(c->messageRow(5));
  EXPECT_TRUE(c->messageRow(5)->layout()->options().newMarker);
  EXPECT_FALSE(c->messageRow(4)->layout()->options().newMarker);
}

TEST_F(ConversationHistoryView, OnesOwnMessageTakesTheMarkerAwayAndOnlyAnotherPersonsUnseenOneBringsItBack) {
  ChatScreen s;
  s.deliver(s.many(3));
  s.root.state->community().editChannel(Json(s.channelId().toStdString()), [](Json& c) {
    c["unread"] = true;
    // With 100001 read, the message after it is the one unread, and it sits on row 3.
    c["last_read_id"] = "100001";
    return true;
  });
  s.root.state->messages()._channelChanged(s.channelId());
  ChatConversation* c = s.conversation();
  s.pump();
  // Lists the rows that carry the marker. A row that is not built is passed over, so this suits
  // only a history short enough to be built whole, here seven messages at most.
  auto markedRows = [&] {
    QList<int> rows;
    for (int row = 1; row <= int(c->messages().size()); ++row)
      if (MessageRow* r = c->messageRow(row); r && r->layout()->options().newMarker) rows << row;
    return rows;
  };
  ASSERT_EQ(markedRows(), QList<int>{3}) << "someone else's message after the read mark";

  // Sends the message as a gateway event rather than writing it to the store, then runs a frame
  // and pumps the screen before the caller looks at the rows.
  const auto arrive = [&](const char* id, const char* author, int minute) {
    s.root.send("MESSAGE_CREATE", chatMessage(QString::fromLatin1(id), s.channelId(), QString::fromLatin1(author),
                                              s.at(minute), QStringLiteral("words")));
    s.root.frame();
    s.pump();
  };
  // Author "1" is the viewer in this test; "2" and "3" are other people.
  arrive("100003", "1", 30);
  ASSERT_EQ(c->messages().size(), 4);
  EXPECT_EQ(markedRows(), QList<int>{}) << "no marker above the message one just sent";

  arrive("100004", "2", 31);
  EXPECT_EQ(markedRows(), QList<int>{}) << "an answer read as it arrives is no news";

  // The same kind of message as the one before, but the window has no focus now, and that alone
  // decides whether it counts as seen.
  s.root.state->desktop().setWindowFocus(false);
  arrive("100005", "3", 32);
  // The three first messages, then 100003, 100004 and 100005, put this one on row 6.
  EXPECT_EQ(markedRows(), QList<int>{6}) << "an answer that came while the window was away";

  s.root.state->desktop().setWindowFocus(true);
  // The marker is not checked between the return of the focus and this message; what is tested is
  // that after one's own message it is gone.
  arrive("100006", "1", 33);
  EXPECT_EQ(markedRows(), QList<int>{});
}

TEST_F(ConversationHistoryView, AnEmptyLoadingWindowSaysSoAndALoadedOneOffersTheLatest) {
  ChatScreen s;
  s.deliver(s.many(5));
  // The five delivered messages belong to the ordinary list. A context that has begun but has no
  // messages yet shows the centred block in place of rows.
  s.root.state->messages().beginMessageContext(s.channelId(), QStringLiteral("42"));
  ChatConversation* c = s.conversation();
  s.pump();
  ASSERT_TRUE(c->centredBlock()->isVisible());
  // The label is looked up once and read again after the state has changed, so the block has to
  // change its text in place and not replace the label.
  QLabel* text = c->centredBlock()->findChild<QLabel*>();
  EXPECT_EQ(text->text(), s.t("historyLoading"));
  // The button has to exist while loading and merely be hidden, since the result of the lookup is
  // used without a null check.
  EXPECT_FALSE(buttonWithKey(c->centredBlock(), QStringLiteral("historyLatest"))->isVisible());
  // The loading ends without a window having been shown, which is the case of a context that could
  // not be had.
  s.root.state->messages().endMessageContextLoading(s.channelId());
  s.pump();
  EXPECT_EQ(text->text(), s.t("historyUnavailable"));
  EXPECT_TRUE(buttonWithKey(c->centredBlock(), QStringLiteral("historyLatest"))->isVisible());
}

TEST_F(ConversationHistoryView, AWindowWithNewerMessagesOffersBothControls) {
  ChatScreen s;
  const QList<Message> all = s.many(40);
  Json list = Json::array();
  for (const Message& m : all) list.push_back(m.json());
  MessagesArea& area = s.root.state->messages();
  area.beginMessageContext(s.channelId(), all[39].id());
  area.showMessageContext(MessageContextWindow(s.channelId(), Json{{"messages", list}, {"has_after", true}}));
  ChatConversation* c = s.conversation();
  s.pump(10);
  // The row with the controls is the last item, after the messages. The cast gives null both for
  // an item that is not built and for one of another kind.
  auto* newer = dynamic_cast<NewerRow*>(c->history()->builtItem(c->history()->itemCount() - 1));
  ASSERT_TRUE(newer);
  ASSERT_TRUE(newer->newerButton());
  EXPECT_TRUE(newer->newerButton()->isEnabled());
  EXPECT_TRUE(newer->latestButton());
  // The same messages without has_after, so the window now reaches the newest end.
  area.showMessageContext(MessageContextWindow(s.channelId(), Json{{"messages", list}}));
  s.pump(10);
  // Looked up again, because the new window may have replaced the row and the old pointer must not
  // be used after that.
  newer = dynamic_cast<NewerRow*>(c->history()->builtItem(c->history()->itemCount() - 1));
  ASSERT_TRUE(newer);
  EXPECT_FALSE(newer->newerButton()) << "without newer messages only the way back shows";
  EXPECT_TRUE(newer->latestButton());
}

TEST_F(ConversationHistoryView, AChannelWithoutMessagesShowsItsWelcome) {
  ChatScreen s;
  // Nothing is delivered, so the welcome is a widget of the conversation itself here and not row 0
  // of the history.
  ChatConversation* c = s.conversation();
  s.pump();
  ASSERT_TRUE(c->channelWelcome());
  EXPECT_TRUE(c->channelWelcome()->isVisible());
  EXPECT_EQ(c->channelWelcome()->title(),
            s.t("channelWelcome").replace(QStringLiteral("{channel}"), QStringLiteral("general")));
}

// Runs the loop until `done` holds or five seconds pass.
template <typename F>
bool waitFor(ChatScreen& s, F done) {
  // qWait() lets real time pass, which the loopback service needs, and the pump then brings the
  // screen up to date. The condition is asked before each of the 500 rounds of 10 ms and once more
  // at the end, so it has to be cheap and free of side effects.
  for (int i = 0; i < 500 && !done(); ++i) {
    QTest::qWait(10);
    s.pump(1);
  }
  return done();
}

// Counts only requests for pages above a message, marked by "before=", so other requests to the
// service do not disturb the tests that expect exactly one.
int olderPagesAsked(const LoopbackServer& service) {
  int n = 0;
  for (const LoopbackRequest& r : service.requests())
    if (r.method == "GET" && r.path().endsWith("/messages") && r.query().contains("before=")) ++n;
  return n;
}

TEST_F(ConversationHistoryView, TheWelcomeHeaderWaitsUntilTheFirstMessageIsReached) {
  LoopbackServer service;
  // Keeping the exchange leaves its request unanswered, so the rows can be examined between the
  // question and the answer for as long as the test likes.
  std::vector<std::shared_ptr<LoopbackExchange>> held;
  service.onRequest([&held](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> exchange) {
    // The older page waits for the test; anything else is answered empty.
    if (r.query().contains("before="))
      held.push_back(std::move(exchange));
    else
      exchange->respond(200, "[]");
  });
  ChatScreen s(QSize(1280, 800), service.apiBase());
  // The newest hundred of six hundred: older pages remain.
  s.deliver(s.many(100, 500));
  ChatConversation* c = s.conversation();
  s.pump();
  HistoryView* view = c->history();
  view->setScrollTop(0);
  s.pump();
  ASSERT_TRUE(waitFor(s, [&] { return !held.empty(); })) << "the top asks for the older page";
  EXPECT_FALSE(dynamic_cast<WelcomeRow*>(view->builtItem(0))) << "no welcome over message 501 while older pages load";
  auto* pending = dynamic_cast<PendingStartRow*>(view->builtItem(0));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text(), s.t("historyLoading"));
  // The waiting row takes the place of the welcome on row 0, so the messages keep their numbers
  // and the first is still on row 1.
  EXPECT_TRUE(c->messageRow(1));

  // The service says the start is reached: the header takes its place.
  held.front()->respond(200, "[]");
  ASSERT_TRUE(waitFor(s, [&] { return s.root.state->messages().historyComplete(s.channelId()); }));
  s.pump();
  // Row 0 is now of another kind, so it is fetched anew and the pointer to the waiting row is not
  // used again.
  auto* header = dynamic_cast<WelcomeRow*>(view->builtItem(0));
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->empty());
  EXPECT_GT(view->itemHeight(0), 0);
}

TEST_F(ConversationHistoryView, AShortHistoryAsksOnceWhetherItsStartIsReached) {
  LoopbackServer service;
  service.onRequest(
      [](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { exchange->respond(200, "[]"); });
  ChatScreen s(QSize(1280, 800), service.apiBase());
  // Three messages do not fill the screen, so no scrolling can set off the request; the
  // conversation has to ask by itself.
  s.deliver(s.many(3));
  ChatConversation* c = s.conversation();
  s.pump();
  ASSERT_TRUE(waitFor(s, [&] { return s.root.state->messages().historyComplete(s.channelId()); }))
      << "a history that never scrolls still learns where it starts";
  s.pump();
  auto* header = dynamic_cast<WelcomeRow*>(c->history()->builtItem(0));
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->empty());
  // Further pumps give a second request the chance to appear before the count is taken.
  s.pump(20);
  EXPECT_EQ(olderPagesAsked(service), 1);
}

TEST_F(ConversationHistoryView, AFailedOlderPageIsNotAskedForAgainUntilTheHistoryMoves) {
  LoopbackServer service;
  service.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) {
    exchange->respond(500, R"({"error": {"code": "internal", "message": "down"}})");
  });
  ChatScreen s(QSize(1280, 800), service.apiBase());
  s.deliver(s.many(3));
  ChatConversation* c = s.conversation();
  s.pump();
  // The service counts the request on receiving it, before the failure has come back. Waiting for
  // loadingHistory() to end as well makes sure that the failure has been dealt with.
  ASSERT_TRUE(waitFor(s, [&] { return olderPagesAsked(service) == 1 && !c->loadingHistory(); }));
  for (int i = 0; i < 10; ++i) {
    // Each round announces a change of state without moving the history, which is the situation in
    // which a retry must not happen.
    s.root.state->notifyListeners();
    QTest::qWait(10);
    s.pump(2);
  }
  EXPECT_EQ(olderPagesAsked(service), 1);
  // A failure is not an empty page: row 0 keeps its waiting form, because the header may appear
  // only when the start is known.
  EXPECT_FALSE(dynamic_cast<WelcomeRow*>(c->history()->builtItem(0))) << "the start was never confirmed";
  EXPECT_TRUE(dynamic_cast<PendingStartRow*>(c->history()->builtItem(0)));
}

TEST_F(ConversationHistoryView, WithNoChannelOpenThePaneShowsAnUntitledWelcome) {
  ChatScreen s;
  // A location with neither of its first two parts leaves no channel selected, which the assertion
  // below makes sure of.
  s.root.state->navigation()._restoreHistory(Location{std::nullopt, std::nullopt, QStringLiteral("chat")});
  ASSERT_FALSE(s.root.state->navigation().channel().has_value());
  ChatConversation* c = s.conversation();
  s.pump();
  ASSERT_TRUE(c->channelWelcome());
  // There must be exactly one welcome under the conversation, so that two are not laid over each
  // other.
  EXPECT_EQ(c->findChildren<ChannelWelcome*>().size(), 1);
  EXPECT_FALSE(c->history()->isVisible());
  EXPECT_TRUE(c->channelWelcome()->isVisible());
  // No channel to name and none to read: the name is left out and the line
  // says there is no history, never the start of a channel.
  EXPECT_EQ(c->channelWelcome()->title(), s.t("channelWelcome").replace(QStringLiteral("{channel}"), QString()));
  EXPECT_EQ(c->channelWelcome()->line(), s.t("noChannelHistory"));
  EXPECT_FALSE(c->channelWelcome()->voiceGlyph());
}

TEST_F(ConversationHistoryView, ADirectMessageHeaderShowsTheOtherPerson) {
  LoopbackServer service;
  service.onRequest(
      [](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { exchange->respond(200, "[]"); });
  ChatScreen s(QSize(1280, 800), service.apiBase());
  s.root.setDms({QStringLiteral("Ana")});
  // The direct message is opened before messages are delivered and the conversation is asked for,
  // so all that follows concerns it.
  s.root.openDm(0);
  s.deliver(s.many(3));
  ChatConversation* c = s.conversation();
  // The header takes row 0 only after the history is known to be complete, so the test waits for
  // the empty page first.
  ASSERT_TRUE(waitFor(s, [&] { return s.root.state->messages().historyComplete(s.channelId()); }));
  s.pump();
  auto* header = dynamic_cast<WelcomeRow*>(c->history()->builtItem(0));
  ASSERT_TRUE(header);
  ASSERT_FALSE(header->empty());
  ASSERT_TRUE(header->avatar());
  EXPECT_TRUE(header->avatar()->isVisible());
  EXPECT_EQ(header->avatar()->objectName(), QStringLiteral("history-welcome-avatar-7900"));
}

TEST_F(ConversationHistoryView, AGuildChannelHeaderKeepsItsGlyph) {
  LoopbackServer service;
  service.onRequest(
      [](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { exchange->respond(200, "[]"); });
  ChatScreen s(QSize(1280, 800), service.apiBase());
  s.deliver(s.many(3));
  ChatConversation* c = s.conversation();
  ASSERT_TRUE(waitFor(s, [&] { return s.root.state->messages().historyComplete(s.channelId()); }));
  s.pump();
  auto* header = dynamic_cast<WelcomeRow*>(c->history()->builtItem(0));
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->empty());
  // The counterpart of the direct message: a guild channel has no other person to show, so there
  // is no avatar at all, not a hidden one.
  EXPECT_FALSE(header->avatar());
}

TEST_F(ConversationHistoryView, ARevealedSpoilerHidesAgainWhenTheMessageIsEdited) {
  ChatScreen s;
  QList<Message> list = s.many(3);
  list << Message(chatMessage(QStringLiteral("300000"), s.channelId(), QStringLiteral("2"), s.at(60),
                              QStringLiteral("before ||the secret|| after")));
  s.deliver(list);
  ChatConversation* c = s.conversation();
  s.pump();
  const int row = c->rowOfMessage(QStringLiteral("300000"));
  ASSERT_TRUE(c->messageRow(row));
  // Fetches the row on each call, because the click and the edit may build it again and an old
  // pointer or text would mislead. The row number stays valid, as no message is added.
  auto bodyText = [&] { return c->messageRow(row)->layout()->body()->plainText(); };
  EXPECT_FALSE(bodyText().contains(QLatin1String("the secret")));
  // Find the spoiler's link on screen and tap it.
  const QRectF rect = c->history()->itemRect(row);
  // Three coordinate systems meet here: itemRect() is in the viewport, bodyRect() is relative to
  // the row, and anchorAt() counts from the body's corner.
  const QRectF body = c->messageRow(row)->layout()->bodyRect();
  QPoint spot(-1, -1);
  // Probes the body every 3 pixels. The break leaves only the inner loop; the outer one ends
  // because spot.x() is no longer negative.
  for (double y = body.top(); y < body.bottom() && spot.x() < 0; y += 3)
    for (double x = body.left(); x < body.right(); x += 3)
      if (c->messageRow(row)->layout()->body()->anchorAt(QPointF(x, y) - body.topLeft()) ==
          QLatin1String("kivora://spoiler")) {
        // Adds the row's place to the point within it: a hit at (80, 30) in a row whose corner is
        // at (0, 400) is clicked at (80, 430).
        spot = (QPointF(x, y) + rect.topLeft()).toPoint();
        break;
      }
  // If no link was hit, the spot is still (-1, -1) and the test stops before clicking.
  ASSERT_GE(spot.x(), 0);
  QTest::mouseClick(c->history()->viewport(), Qt::LeftButton, Qt::NoModifier, spot);
  s.pump();
  ASSERT_TRUE(c->messageRow(row));
  EXPECT_TRUE(bodyText().contains(QLatin1String("the secret")));
  // The text is the same as before and only edited_at is added, so it is the edit itself, not new
  // wording, that has to hide the spoiler.
  s.root.state->messages()._upsert(
      Message(chatMessage(QStringLiteral("300000"), s.channelId(), QStringLiteral("2"), s.at(60),
                          QStringLiteral("before ||the secret|| after"), {{"edited_at", "2024-05-02T10:00:00Z"}})));
  s.root.state->messages().revision().step();
  s.pump();
  ASSERT_TRUE(c->messageRow(row));
  EXPECT_FALSE(bodyText().contains(QLatin1String("the secret"))) << "an edit hides the spoiler again";
}

}  // namespace
}  // namespace kivora::test
