// The thread pane as a person uses it, offscreen over a service that answers
// as the test says: Return sends the reply into the thread, Shift+Return and
// the keypad's Enter break the line, a closed forum post keeps its reply box
// for moderators only, a failed load offers "retry" without a reply box,
// and the narrow window's page closes only its own thread.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "state/community/community_area.h"
#include "model/async/detach.h"
#include "state/messages/messages_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/layout/layout_controls.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

class ThreadPaneView : public ::testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    make(QSize(1280, 800), "3");
  }
  void TearDown() override {
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Replaces the whole screen, so a test may call it again for another size or other permissions.
  // The open thread goes with the old state and has to be opened again, while the answers set on
  // rest stay.
  void make(QSize size, const char* permissions) {
    // The old pane belongs to the old window, so the pointer would dangle after the next line.
    pane = nullptr;
    screen = std::make_unique<ChatScreen>(size, rest.apiBase());
    screen->grantEveryone(permissions);
    // Taken from the new screen's channel, so a test that calls make() again sets its message
    // answers after it.
    path = QStringLiteral("/channels/%1/messages").arg(screen->channelId());
    screen->root.state->community().addThreadChannel(screen->channelId());
  }
  Message root(Json extra = Json::object()) const {
    return Message(chatMessage(QStringLiteral("700"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                               QStringLiteral("the root"), std::move(extra)));
  }
  // Reply n has the id 800 + n and a time that rises with n: reply(2) is 802, at step 4.
  Message reply(int n) const {
    return Message(chatMessage(QString::number(800 + n), screen->channelId(), QStringLiteral("3"), screen->at(2 + n),
                               QStringLiteral("reply %1").arg(n), Json{{"thread_root_id", "700"}}));
  }
  // An open thread with `replies` replies and no older ones.
  std::shared_ptr<ThreadConversation> open(const Message& rootMessage, int replies = 2) {
    auto thread = std::make_shared<ThreadConversation>(rootMessage);
    for (int i = 1; i <= replies; ++i) thread->replies << reply(i);
    thread->hasOlder = false;
    screen->root.state->community().setActiveThread(thread);
    // Callers may still change the returned thread before show(), for the state and the test share
    // the same object.
    return thread;
  }
  ThreadPane* show(bool inPage = false) {
    // The pane is made for root 700 whatever thread is active, which lets a test open a different
    // one. The window owns it.
    pane = new ThreadPane(*screen->deps, QStringLiteral("700"), inPage, screen->window.get());
    screen->show(pane);
    screen->pump();
    return pane;
  }
  bool waitFor(const std::function<bool()>& done) {
    // Pumps the screen before each check, so that pending work can move on while it waits; gives
    // up after 5 seconds and returns false.
    return QTest::qWaitFor(
        [&] {
          screen->pump(1);
          return done();
        },
        5000);
  }
  int posts() const { return rest.count("POST", path); }

  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  ThreadPane* pane = nullptr;
  QString path;
};

TEST_F(ThreadPaneView, ReturnSendsIntoTheThreadAndShiftReturnOrKeypadEnterBreakTheLine) {
  rest.on("POST", path,
          chatMessage(QStringLiteral("900"), screen->channelId(), QStringLiteral("1"), screen->at(9),
                      QStringLiteral("x"), Json{{"thread_root_id", "700"}}));
  open(root());
  show();
  ASSERT_TRUE(pane->replyBox()->isVisibleTo(pane));
  ThreadComposerField* box = pane->composer();
  box->setFocus();
  QTest::keyClicks(box, QStringLiteral("one"));
  QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(box, QStringLiteral("two"));
  // The keypad's Enter is a different key from Return and carries the keypad modifier, so it is
  // not taken as a send.
  QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClicks(box, QStringLiteral("three"));
  screen->pump();
  EXPECT_EQ(box->text(), QStringLiteral("one\ntwo\nthree"));
  EXPECT_EQ(posts(), 0);

  QTest::keyClick(box, Qt::Key_Return);
  // Waits for the end of the send too, and not just for the request, because the check on the
  // emptied box is about the state after the answer.
  ASSERT_TRUE(waitFor([&] { return posts() == 1 && !pane->sending(); }));
  const Json body = rest.lastBody("POST", path);
  EXPECT_EQ(field(body, "thread_root_id"), "700");
  EXPECT_EQ(field(body, "content"), "one\ntwo\nthree");
  EXPECT_TRUE(field(body, "reply_to").is_null()) << "no reply target, no message replied to";
  EXPECT_TRUE(box->text().isEmpty());
}

TEST_F(ThreadPaneView, AReplyTargetGoesWithTheReplyAndAFailureKeepsTextAndTarget) {
  rest.fail("POST", path, 500, "server_error");
  open(root());
  show();
  pane->setReplyTarget(reply(2));
  screen->pump();
  EXPECT_TRUE(pane->findChild<QLabel*>(QStringLiteral("thread-replying"))->text().endsWith(QStringLiteral("user3")));
  QTest::keyClicks(pane->composer(), QStringLiteral("answer"));
  pane->sendButton()->click();
  // A failed send must end as well, or the box would stay disabled.
  ASSERT_TRUE(waitFor([&] { return posts() == 1 && !pane->sending(); }));
  EXPECT_EQ(rest.lastBody("POST", path)["reply_to"], "802");
  EXPECT_EQ(pane->composer()->text(), QStringLiteral("answer"));
  ASSERT_TRUE(pane->replyTarget());
  EXPECT_EQ(pane->replyTarget()->id(), QStringLiteral("802"));
}

TEST_F(ThreadPaneView, BlanksOrASecondSendWhileTheFirstRunsSendNothingMore) {
  // The request stays unanswered until release(), which keeps the pane in its sending state for
  // the checks in between.
  rest.hold("POST", path);
  open(root());
  show();
  QTest::keyClicks(pane->composer(), QStringLiteral("   "));
  EXPECT_FALSE(pane->sendButton()->isEnabled());
  // Return does not go through the button, so the blank check has to hold on this path too.
  QTest::keyClick(pane->composer(), Qt::Key_Return);
  screen->pump();
  EXPECT_EQ(posts(), 0);
  pane->composer()->setPlainText(QStringLiteral("once"));
  QTest::keyClick(pane->composer(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return rest.waiting("POST", path) == 1; }));
  EXPECT_TRUE(pane->sending());
  EXPECT_FALSE(pane->composer()->isEnabled());
  // Calls send() itself, past the disabled box, so it is the guard in send() that must drop the
  // second one.
  detach(pane->send(), "second");
  screen->pump();
  EXPECT_EQ(rest.waiting("POST", path), 1);
  rest.release("POST", path);
  ASSERT_TRUE(waitFor([&] { return !pane->sending(); }));
  EXPECT_EQ(posts(), 1);
}

TEST_F(ThreadPaneView, InAPageReturnMakesANewLine) {
  open(root());
  show(true);
  EXPECT_FALSE(pane->header()) << "the page has the title bar";
  QTest::keyClicks(pane->composer(), QStringLiteral("a"));
  // The same key sends in the pane beside the conversation; the inPage flag is what changes it.
  QTest::keyClick(pane->composer(), Qt::Key_Return);
  QTest::keyClicks(pane->composer(), QStringLiteral("b"));
  screen->pump();
  EXPECT_EQ(pane->composer()->text(), QStringLiteral("a\nb"));
  EXPECT_EQ(posts(), 0);
}

TEST_F(ThreadPaneView, AClosedForumPostHasAReplyBoxForModeratorsOnly) {
  const Json forum = Json{{"forum", {{"title", "Ideas"}, {"status", "closed"}}}};
  open(root(forum));
  show();
  EXPECT_TRUE(pane->closedNote()->isVisibleTo(pane));
  EXPECT_FALSE(pane->replyBox()->isVisibleTo(pane));
  // canSend() has to refuse as well; a hidden box alone would not prove that.
  EXPECT_FALSE(pane->canSend());

  make(QSize(1280, 800), "7");
  open(root(forum));
  show();
  EXPECT_TRUE(pane->closedNote()->isVisibleTo(pane));
  EXPECT_TRUE(pane->replyBox()->isVisibleTo(pane)) << "manage messages still replies";
}

TEST_F(ThreadPaneView, RowsAreTheRootTheStatusTheRepliesAndNewerWhileLaterRepliesRemain) {
  std::shared_ptr<ThreadConversation> thread = open(root(), 3);
  thread->hasNewer = true;
  show();
  // The status row stands between the root and the replies even with no error to report, and the
  // replies follow in the order of the list.
  EXPECT_EQ(pane->rowKeys(),
            QStringList({QStringLiteral("root"), QStringLiteral("status"), QStringLiteral("reply:801"),
                         QStringLiteral("reply:802"), QStringLiteral("reply:803"), QStringLiteral("newer")}));
  EXPECT_FALSE(pane->earlierButton()) << "no older replies";
  ASSERT_TRUE(pane->newerButton());
  EXPECT_TRUE(pane->newerButton()->isEnabled());
}

TEST_F(ThreadPaneView, AFailedLoadShowsTheErrorARetryAndNoReplyBox) {
  std::shared_ptr<ThreadConversation> thread = open(root(), 0);
  // open() clears this flag, but the button that becomes "retry" is there only while older replies
  // remain.
  thread->hasOlder = true;
  thread->error = QStringLiteral("It failed");
  // The fields were changed directly, so the revision is raised by hand to mark the change.
  ++thread->_revision;
  show();
  ASSERT_TRUE(pane->earlierButton());
  EXPECT_EQ(pane->earlierButton()->labelKey(), QStringLiteral("retry"));
  QWidget* status = pane->list()->rowWidget(QStringLiteral("status"));
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->findChild<QLabel*>(QStringLiteral("thread-error")));
  EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("thread-error"))->text(), QStringLiteral("It failed"));
  EXPECT_FALSE(pane->replyBox()->isVisibleTo(pane));
}

TEST_F(ThreadPaneView, APaneOfAnotherRootShowsThreadsEmpty) {
  // The active thread is 701 while show() builds the pane for 700, so the pane must not show the
  // other thread's content.
  open(Message(chatMessage(QStringLiteral("701"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                           QStringLiteral("another"))));
  show();
  EXPECT_TRUE(pane->emptyLabel()->isVisibleTo(pane));
  EXPECT_EQ(pane->emptyLabel()->text(), screen->t("threadsEmpty"));
  EXPECT_FALSE(pane->list()->isVisibleTo(pane));
  EXPECT_FALSE(pane->replyBox()->isVisibleTo(pane));
}

TEST_F(ThreadPaneView, TheCloseButtonClosesTheThread) {
  open(root());
  show();
  KIcon* close = pane->findChild<KIcon*>(QStringLiteral("thread-close"));
  ASSERT_TRUE(close);
  close->click();
  screen->pump();
  EXPECT_EQ(screen->root.state->community()._activeThread(), nullptr);
  // The pane itself stays and falls back to its empty state.
  EXPECT_TRUE(pane->emptyLabel()->isVisibleTo(pane));
}

TEST_F(ThreadPaneView, ANarrowWindowsPageClosesOnlyItsOwnThread) {
  // A width of 600 is narrow enough for a page, where the 1280 of SetUp would open the thread
  // beside the conversation.
  make(QSize(600, 800), "3");
  rest.on("GET", path, Json::array());
  auto* host = new QWidget(screen->window.get());
  screen->show(host);
  bool done = false;
  // Not awaited here, because the task ends only when the page closes, and the test has to act in
  // between.
  QCoro::Task<void> task = openMessageThread(host, *screen->deps, root());
  // Captures nothing and takes both values as parameters: a coroutine keeps its parameters in its
  // own frame, whereas captures would go with the lambda.
  auto watcher = [](QCoro::Task<void> t, bool* flag) -> QCoro::Task<void> {
    co_await std::move(t);
    *flag = true;
  };
  QCoro::Task<void> watching = watcher(std::move(task), &done);
  screen->pump();
  ThreadPage* page = screen->window->findChild<ThreadPage*>();
  ASSERT_TRUE(page) << "a narrow window pushes a page";
  EXPECT_EQ(page->geometry(), screen->window->rect());
  ASSERT_TRUE(screen->root.state->community().activeThread());
  EXPECT_FALSE(done);

  // Another thread opened meanwhile stays when this page goes back.
  auto other = std::make_shared<ThreadConversation>(Message(chatMessage(
      QStringLiteral("701"), screen->channelId(), QStringLiteral("2"), screen->at(1), QStringLiteral("another"))));
  screen->root.state->community().setActiveThread(other);
  // The page finds 701 active, which is not its own 700, and leaves it alone while the page itself
  // still closes.
  page->back();
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(screen->root.state->community()._activeThread(), other);
}

TEST_F(ThreadPaneView, GoingBackFromThePageClosesItsThread) {
  make(QSize(600, 800), "3");
  rest.on("GET", path, Json::array());
  auto* host = new QWidget(screen->window.get());
  screen->show(host);
  detach(openMessageThread(host, *screen->deps, root()), "thread");
  screen->pump();
  ThreadPage* page = screen->window->findChild<ThreadPage*>();
  ASSERT_TRUE(page);
  QTest::keyClicks(page->pane()->composer(), QStringLiteral("x"));
  QTest::keyClick(page->pane()->composer(), Qt::Key_Return);
  EXPECT_EQ(page->pane()->composer()->text(), QStringLiteral("x\n")) << "Return makes a line in the page";
  page->findChild<KIcon*>(QStringLiteral("thread-page-back"))->click();
  screen->pump();
  // Thread 700 is both the page's own and the active one, so going back clears it, unlike the test
  // above, where 701 stayed.
  EXPECT_EQ(screen->root.state->community()._activeThread(), nullptr);
}

TEST_F(ThreadPaneView, ADesktopWindowOpensTheThreadBesideTheConversation) {
  rest.on("GET", path, Json::array());
  auto* host = new QWidget(screen->window.get());
  screen->show(host);
  detach(openMessageThread(host, *screen->deps, root()), "thread");
  screen->pump();
  EXPECT_FALSE(screen->window->findChild<ThreadPage*>());
  ASSERT_TRUE(screen->root.state->community().activeThread());
  EXPECT_EQ(screen->root.state->community().activeThread()->root.id(), QStringLiteral("700"));
}

// ---- the summary text ------------------------------------------------------------

struct LabelCase {
  const char* name;
  qint64 count;
  qint64 ageSeconds;  // -1: no time
  const char* expect;
};

class ThreadLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ThreadLabel, FollowsTheTable) {
  const LabelCase& c = GetParam();
  // A fixed time in UTC, so the ages do not depend on the day or the time zone in which the test
  // runs.
  const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T15:00:00Z"), Qt::ISODate);
  ThreadSummary s;
  s.count = c.count;
  // A negative age leaves lastMessageAt unset, and the label is then the reply count alone.
  if (c.ageSeconds >= 0) s.lastMessageAt = now.addSecs(-c.ageSeconds);
  // The fake texts return the key itself, so the result shows both which text was chosen and which
  // number went in: 3540 seconds give threadMinutesAgo=59.
  auto t = [](const QString& key) -> QString {
    if (key == u"threadLastReply") return QStringLiteral("{replies}|{time}");
    if (key == u"threadJustNow") return QStringLiteral("now");
    return key + QStringLiteral("={n}");
  };
  EXPECT_EQ(threadLabel(s, now, t), QString::fromLatin1(c.expect));
}

// Ages are cut down, not rounded: 59 minutes stay minutes, 60 become 1 hour, 23 hours 59 minutes
// are still 23 hours, and 24 hours become 1 day. A count of 1 has its own text, while 0 and 2
// share the other one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadLabel,
    ::testing::Values(LabelCase{"OneReplyJustNow", 1, 30, "threadOneReply=1|now"},
                      LabelCase{"NoRepliesNoTime", 0, -1, "threadReplyCount=0"},
                      LabelCase{"TwoRepliesNoTime", 2, -1, "threadReplyCount=2"},
                      LabelCase{"FiftyNineMinutes", 3, qint64(59) * 60, "threadReplyCount=3|threadMinutesAgo=59"},
                      LabelCase{"SixtyMinutes", 3, qint64(60) * 60, "threadReplyCount=3|threadHoursAgo=1"},
                      LabelCase{"AlmostADay", 3, 23 * 3600 + 59 * 60, "threadReplyCount=3|threadHoursAgo=23"},
                      LabelCase{"ADay", 3, qint64(24) * 3600, "threadReplyCount=3|threadDaysAgo=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadLabelAge, ATimeInTheFutureIsJustNow) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T15:00:00Z"), Qt::ISODate);
  ThreadSummary s;
  s.count = 4;
  // The age is -600 seconds, as when the sender's clock runs ahead; it must not come out as a
  // negative number of minutes.
  s.lastMessageAt = now.addSecs(600);
  auto t = [](const QString& key) -> QString {
    if (key == u"threadLastReply") return QStringLiteral("{replies}|{time}");
    if (key == u"threadJustNow") return QStringLiteral("now");
    return key + QStringLiteral("={n}");
  };
  EXPECT_EQ(threadLabel(s, now, t), QStringLiteral("threadReplyCount=4|now"));
}

}  // namespace
}  // namespace kivora::test
