// The chat page against the development service, used as a person uses it:
// scrolling up for older messages, the message menu of a right click,
// reactions of one's own, the pins panel and copying a selection across
// messages. Requests are read off the service's log; changes come back
// through its gateway events.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "demo_chat_scene.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/pins_panel.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/async_content.h"
#include "ui/people/user_profile_card.h"
#include "ui/shell/screen_deps.h"
#include "state/voice/voice_area.h"

namespace kivora::test {
namespace chat_flows {

// Upper limit for the waits that depend on the service, which runs as a process of its own.
constexpr int kChatWait = 15000;
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kShowcase = "300000000000000109";  // 300 generated messages and three written ones
// Author id of the signed-in account. The tests compare against it to tell the viewer's own
// messages from those of others.
constexpr const char* kDemo = "100000000000000001";

// Each test gets its own service, signed-in window and chat page, opened on the showcase channel
// with one page of messages loaded.
class ChatPageFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setting is static and outlives the fixture, so TearDown has to switch it back for the
    // tests that follow.
    KMotion::setUserReduceMotion(true);
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    h = signedInDemo(service);
    ASSERT_TRUE(h);
    KivoraState& s = *h->root.state;
    ASSERT_TRUE(openDemoChannel(s, kLounge, kShowcase, kChatWait));
    // Opening the channel has already made requests. Clearing the log here lets the tests expect
    // exact counts, such as a single GET for the older page.
    service.clearRequestLog();
    deps = std::make_unique<ChatDeps>(chatDeps(s));
    page = new ChatPage(*deps, false);
    h->show(page);
    settle();
    ASSERT_TRUE(page->conversation());
    // Later checks build on exactly one loaded page: the scrolling test waits for twice this
    // number.
    ASSERT_EQ(conversation()->messages().size(), MessagesArea::kPageSize);
  }
  void TearDown() override { KMotion::setUserReduceMotion(false); }

  ChatConversation* conversation() { return page->conversation(); }
  HistoryView* view() { return conversation()->history(); }
  // Work done in one round may queue more for the next, so several are run. Callers pass 1 inside
  // a poll and 8 where they want to be sure that nothing follows.
  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) WidgetFixture::settle();
  }
  int requestsOf(const QString& line) { return int(h->root.requests().count(line)); }
  // Both values are filled in by one arg call, so a percent sign in the second is not taken for
  // another placeholder.
  QString path(const QString& rest) const {
    return QStringLiteral("/channels/%1%2").arg(QLatin1String(kShowcase), rest);
  }
  // Scrolls the row of a message into view and answers its rectangle.
  QRect show(const QString& id) {
    // The rectangle is read after scrolling and settling, so it is where the row now lies in the
    // viewport, and clicks can use it directly. Row 0 counts as not found. The check does not stop
    // the method, since a fatal assertion can't be used in a function that returns a value.
    const int row = conversation()->rowOfMessage(id);
    EXPECT_GT(row, 0) << id.toStdString();
    view()->setScrollTop(view()->alignedTop(row, 0.5));
    settle();
    return view()->itemRect(row).toRect();
  }
  // The newest loaded message matching `keep`.
  Message newest(const std::function<bool(const Message&)>& keep) {
    const QList<Message>& all = conversation()->messages();
    // Messages are stored oldest first, so the search runs from the back. If none matches, the
    // test is marked as failed and goes on with an empty message.
    for (qsizetype i = all.size() - 1; i >= 0; --i)
      if (keep(all[i])) return all[i];
    ADD_FAILURE() << "no such message";
    return Message();
  }
  void rightClick(const QString& id) {
    const QRect r = show(id);
    // The point is at the row's horizontal centre, 30 pixels below its top: a row starting at y
    // 200 is clicked at y 230. A hit on the author's name would open the person's menu instead.
    QTest::mouseClick(view()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(r.center().x(), r.top() + 30));
    settle();
  }
  // Rows are matched by their translated label across all open menu levels. Null means either no
  // such row or no open menu, so a check that a row is absent only counts beside one that finds
  // another row.
  KMenuItem* menuRow(const char* key) {
    KMenuHost* host = KMenuHost::active();
    if (!host) return nullptr;
    for (int level = 0; level < host->levelCount(); ++level)
      for (KMenuItem* item : host->rows(level))
        if (item->label() == h->t(key)) return item;
    return nullptr;
  }
  KDialogHost* dialog() {
    const QList<KDialogHost*> open = KDialogHost::openIn(h->window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  // Gives an empty string while the message has no built row or no body, so it can be polled while
  // the view is still changing.
  QString bodyOf(const QString& id) {
    MessageRow* row = conversation()->messageRow(conversation()->rowOfMessage(id));
    return row && row->layout()->body() ? row->layout()->body()->plainText() : QString();
  }

  // Declared first and therefore destroyed last, after the window and the state that talk to it.
  DevServiceProcess service;
  std::unique_ptr<WidgetFixture> h;
  std::unique_ptr<ChatDeps> deps;
  // The window may delete the page, in which case this pointer becomes null instead of dangling.
  QPointer<ChatPage> page;
};

TEST_F(ChatPageFlows, ScrollingUpLoadsOnePageAtATime) {
  view()->setScrollTop(0);
  // Further scrolling while the page loads asks for nothing more.
  view()->setScrollTop(10);
  view()->setScrollTop(0);
  ASSERT_TRUE(waitUntil([&] { return conversation()->messages().size() == qsizetype(2) * MessagesArea::kPageSize; },
                        kChatWait));
  settle();
  // Three scroll calls, two of them to the very top, must lead to one request only.
  EXPECT_EQ(requestsOf(QStringLiteral("GET ") + path(QStringLiteral("/messages"))), 1);
  EXPECT_FALSE(conversation()->loadingHistory());
  EXPECT_FALSE(view()->atBottom()) << "the older page went above what the reader saw";
}

TEST_F(ChatPageFlows, RightClickEditSendsAPatchAndTheTileShowsTheNewText) {
  const Message own = newest(
      [](const Message& m) { return m.author().id() == QLatin1String(kDemo) && !m.json().contains("reply_to"); });
  // This also scrolls the message into view, so its row is built when bodyOf reads the edited text
  // later.
  rightClick(own.id());
  KMenuItem* edit = menuRow("edit");
  ASSERT_TRUE(edit) << "the menu offers edit for one's own message";
  QTest::mouseClick(edit, Qt::LeftButton);
  settle();
  KDialogHost* prompt = dialog();
  ASSERT_TRUE(prompt);
  // The prompt may use a single-line or a multi-line input. The test takes whichever is there.
  QLineEdit* field = prompt->findChild<QLineEdit*>();
  QPlainTextEdit* area = prompt->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(field || area);
  if (area)
    area->setPlainText(QStringLiteral("Edited from the menu"));
  else
    field->setText(QStringLiteral("Edited from the menu"));
  buttonWithKey(prompt, QStringLiteral("confirm"))->click();
  ASSERT_TRUE(waitUntil([&] { return bodyOf(own.id()) == QLatin1String("Edited from the menu"); }, kChatWait));
  EXPECT_EQ(requestsOf(QStringLiteral("PATCH ") + path(QStringLiteral("/messages/")) + own.id()), 1);
}

TEST_F(ChatPageFlows, ACancelledDeleteSendsNothing) {
  const Message own = newest([](const Message& m) { return m.author().id() == QLatin1String(kDemo); });
  rightClick(own.id());
  KMenuItem* remove = menuRow("delete");
  ASSERT_TRUE(remove);
  QTest::mouseClick(remove, Qt::LeftButton);
  settle();
  KDialogHost* question = dialog();
  ASSERT_TRUE(question);
  QLabel* body = question->findChild<QLabel*>(QStringLiteral("delete-question-body"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text(), own.content()) << "the question shows the message";
  buttonWithKey(question, QStringLiteral("cancel"))->click();
  // The longer settling gives a request that should not be sent time to show up in the log before
  // the count is taken.
  settle(8);
  EXPECT_EQ(requestsOf(QStringLiteral("DELETE ") + path(QStringLiteral("/messages/")) + own.id()), 0);
  EXPECT_GT(conversation()->rowOfMessage(own.id()), 0);
}

TEST_F(ChatPageFlows, OnesOwnReactionIsAddedThenTakenBack) {
  // Only the first reaction is examined because the clicks below go to the first chip. It must not
  // be the viewer's yet, or the first click would remove it instead of adding it.
  const Message target = newest([](const Message& m) {
    const Json& r = field(m.json(), "reactions");
    return r.is_array() && !r.empty() && stringAt(r[0], "emoji") == QString::fromUtf8("\U0001F44D") &&
           !isTrue(r[0], "me");
  });
  // A chip's rectangle is relative to its row, so the row's position is added: a chip centre of
  // (30, 90) in a row at (0, 200) gives (30, 290). It is worked out anew for each click, as the
  // row may have moved.
  auto chipCentre = [&]() -> QPoint {
    const int row = conversation()->rowOfMessage(target.id());
    MessageRow* r = conversation()->messageRow(row);
    if (!r || r->layout()->chips().empty()) return QPoint(-1, -1);
    return (r->layout()->chips().front().rect.center() + view()->itemRect(row).topLeft()).toPoint();
  };
  show(target.id());
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, chipCentre());
  // The emoji stands in the expected line as the character itself, not percent-encoded.
  const QString put = QStringLiteral("PUT ") + path(QStringLiteral("/messages/")) + target.id() +
                      QStringLiteral("/reactions/\U0001F44D/@me");
  ASSERT_TRUE(waitUntil(
      [&] {
        // The row is fetched again on each poll, since the update may have replaced it or its
        // layout.
        settle(1);
        MessageRow* r = conversation()->messageRow(conversation()->rowOfMessage(target.id()));
        return r && !r->layout()->chips().empty() && r->layout()->chips().front().me;
      },
      kChatWait))
      << "the service's reaction event makes the chip the viewer's";
  EXPECT_EQ(requestsOf(put), 1);
  // The same click now means removal, because the wait above has seen the chip become the
  // viewer's. Clicking earlier could send a second PUT.
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, chipCentre());
  const QString removal = QStringLiteral("DELETE ") + path(QStringLiteral("/messages/")) + target.id() +
                          QStringLiteral("/reactions/\U0001F44D/@me");
  ASSERT_TRUE(waitUntil([&] { return requestsOf(removal) == 1; }, kChatWait));
  EXPECT_EQ(requestsOf(put), 1) << "the second tap did not send the same request again";
}

TEST_F(ChatPageFlows, PinsThatFailOnceLoadOnRetry) {
  // The fault applies once: the first request for the pins gets a 500 and the retry goes through,
  // which makes the two requests counted at the end. The prefix carries /api/v1, while the logged
  // lines leave it out.
  service.setFaults(
      {{"http", Json::array({{{"method", "GET"},
                              {"path_prefix",
                               QStringLiteral("/api/v1/channels/%1/pins").arg(QLatin1String(kShowcase)).toStdString()},
                              {"times", 1},
                              {"status", 500}}})}});
  // The task is not awaited, so the test can go on to work with the panel while it is open.
  detach(showPins(page, *deps), "pins");
  settle();
  auto* content = h->window->findChild<AsyncContentBase*>(QStringLiteral("pins-content"));
  ASSERT_TRUE(content);
  ASSERT_TRUE(waitUntil([&] { return content->phase() == AsyncContentBase::Phase::failed; }, kChatWait));
  buttonWithKey(content, QStringLiteral("retry"))->click();
  ASSERT_TRUE(waitUntil([&] { return content->phase() == AsyncContentBase::Phase::loaded; }, kChatWait));
  settle();
  const QList<QWidget*> tiles = content->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^message-tile-")));
  EXPECT_GE(tiles.size(), 2) << "the seed's pinned messages";
  EXPECT_EQ(requestsOf(QStringLiteral("GET ") + path(QStringLiteral("/pins"))), 2);
  if (KMenuHost* host = KMenuHost::active()) host->dismiss();
}

TEST_F(ChatPageFlows, DraggingAcrossThreeTilesCopiesTheirTextsLineByLine) {
  // Three one-line messages one after another, near the newest end.
  const QList<Message>& all = conversation()->messages();
  qsizetype first = -1;
  // The search looks at three messages in a row, i to i + 2, going back from the newest. With 50
  // messages it starts at 46 and covers 46 to 48, so the last one is never part of the selection.
  for (qsizetype i = all.size() - 4; i >= 0 && first < 0; --i) {
    // A line break in a message would add lines to the copied text and upset the count of three.
    // Messages with || or embeds are passed over as well.
    bool oneLine = true;
    for (qsizetype j = i; j < i + 3; ++j)
      oneLine = oneLine && !all[j].content().contains(QLatin1Char('\n')) &&
                !all[j].content().contains(QLatin1String("||")) && !all[j].json().contains("embeds");
    if (oneLine) first = i;
  }
  ASSERT_GE(first, 0);
  const QString a = all[first].id(), c = all[first + 2].id();
  // Scrolling to the middle message brings its neighbours near the viewport too. bodyPoint needs
  // the rows of the first and the third to be built.
  show(all[first + 1].id());
  auto bodyPoint = [&](const QString& id, bool start) {
    const int row = conversation()->rowOfMessage(id);
    MessageRow* r = conversation()->messageRow(row);
    const QRectF body = r->layout()->bodyRect().translated(view()->itemRect(row).topLeft());
    // The points lie one pixel inside the left or right edge of the body, at half its height.
    return start ? QPoint(int(body.left()) + 1, int(body.center().y()))
                 : QPoint(int(body.right()) - 1, int(body.center().y()));
  };
  const QPoint from = bodyPoint(a, true);
  const QPoint to = bodyPoint(c, false);
  QTest::mousePress(view()->viewport(), Qt::LeftButton, Qt::NoModifier, from);
  // The drag goes in six equal steps, as a hand would move: from y 100 to y 220 the moves arrive
  // at 120, 140 and so on up to 220.
  for (int i = 1; i <= 6; ++i) {
    const QPointF at = QPointF(from) + (QPointF(to) - QPointF(from)) * (i / 6.0);
    // No button causes a move, hence NoButton, but the left one is reported as held, which is what
    // makes the move part of a drag.
    QMouseEvent move(QEvent::MouseMove, at, view()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view()->viewport(), &move);
  }
  QTest::mouseRelease(view()->viewport(), Qt::LeftButton, Qt::NoModifier, to);
  QTest::keyClick(view()->viewport(), Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
  // This has to stop the test on a wrong count, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 3) << QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(lines[0], bodyOf(a));
  EXPECT_EQ(lines[1], bodyOf(all[first + 1].id()));
  // The drag ends a pixel short of the body's right edge, so the last line may lack its final
  // character and is compared as a beginning.
  EXPECT_TRUE(bodyOf(c).startsWith(lines[2]));
}

// Another person's message whose row shows its author line.
QString authoredByAnother(ChatConversation* c) {
  const QList<Message>& all = c->messages();
  for (qsizetype i = all.size() - 1; i >= 0; --i) {
    // Messages without an author id are skipped along with the viewer's own.
    if (all[i].author().id().isEmpty() || all[i].author().id() == QLatin1String(kDemo)) continue;
    MessageRow* r = c->messageRow(c->rowOfMessage(all[i].id()));
    // A message far from the viewport has no row, and a row without an author line has an empty
    // name rectangle. Both send the search on to an older message.
    if (r && !r->layout()->nameRect().isEmpty()) return all[i].id();
  }
  return QString();
}

TEST_F(ChatPageFlows, ClickingAnAuthorsNameOpensTheirProfileCard) {
  QString id;
  // Rows exist only near the viewport: look from the newest end.
  view()->setScrollTop(view()->alignedTop(conversation()->rowOfMessage(conversation()->messages().last().id()), 1));
  settle();
  id = authoredByAnother(conversation());
  ASSERT_FALSE(id.isEmpty());
  const QRect r = show(id);
  // The row is fetched after show has scrolled, so its layout and the rectangle r belong to the
  // same view position.
  MessageRow* row = conversation()->messageRow(conversation()->rowOfMessage(id));
  ASSERT_TRUE(row);
  const QPointF name = row->layout()->nameRect().center() + QPointF(r.topLeft());
  // Read before the click, so the card is compared with the author of the very row that was hit.
  const QString author = row->layout()->message().author().id();
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, name.toPoint());
  UserProfileCard* card = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        card = h->window->findChild<UserProfileCard*>();
        return card != nullptr;
      },
      kChatWait))
      << "the real deps open the author's card";
  EXPECT_EQ(card->given().id(), author);
}

TEST_F(ChatPageFlows, ARightClickOnAnAuthorOpensTheirUserMenuNotTheMessagesActions) {
  view()->setScrollTop(view()->alignedTop(conversation()->rowOfMessage(conversation()->messages().last().id()), 1));
  settle();
  const QString id = authoredByAnother(conversation());
  ASSERT_FALSE(id.isEmpty());
  const QRect r = show(id);
  MessageRow* row = conversation()->messageRow(conversation()->rowOfMessage(id));
  ASSERT_TRUE(row);
  const QPointF name = row->layout()->nameRect().center() + QPointF(r.topLeft());
  QTest::mouseClick(view()->viewport(), Qt::RightButton, Qt::NoModifier, name.toPoint());
  settle();
  // Finding the person's entries first proves that a menu is open, so the missing reply entry
  // below really is missing from it.
  EXPECT_TRUE(menuRow("profile")) << "the person's menu";
  EXPECT_TRUE(menuRow("copyId"));
  EXPECT_FALSE(menuRow("reply")) << "not the message's actions";
  // The first menu must be gone before the second right click, since menuRow looks in whichever
  // menu is active.
  if (KMenuHost* host = KMenuHost::active()) host->dismiss();
  settle();
  // The body of the same message still opens the message's actions.
  const QPointF body = row->layout()->bodyRect().center() + QPointF(r.topLeft());
  QTest::mouseClick(view()->viewport(), Qt::RightButton, Qt::NoModifier, body.toPoint());
  settle();
  EXPECT_TRUE(menuRow("reply"));
  EXPECT_FALSE(menuRow("profile"));
}

TEST_F(ChatPageFlows, CallBackOnTheMissedCallBannerStartsACall) {
  KivoraState& s = *h->root.state;
  constexpr const char* kMarinaDm = "300000000000000901";
  // If the conversation is not in the list, nothing is selected and the assertion after the loop
  // ends the test.
  for (const Channel& c : s.community().dms())
    if (c.id() == QLatin1String(kMarinaDm)) await(s.navigation().selectChannel(c), kChatWait);
  ASSERT_EQ(s.navigation().channelId(), QString::fromLatin1(kMarinaDm));
  // Marking the conversation as the pending thread is what makes the page show its missed call
  // banner.
  s.navigation().setPendingThread(QString::fromLatin1(kMarinaDm));
  settle();
  ASSERT_TRUE(page->missedCallBanner());
  KButton* callBack = nullptr;
  // The button is found by its label key, so the search doesn't depend on the translated text.
  for (KButton* b : page->missedCallBanner()->findChildren<KButton*>())
    if (b->labelKey() == QLatin1String("callBack")) callBack = b;
  ASSERT_TRUE(callBack);
  // Clearing the log leaves only requests made from the click onwards to be counted.
  service.clearRequestLog();
  callBack->click();
  ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("POST /calls")) >= 1; }, kChatWait))
      << "the real deps start the call through the voice area";
  EXPECT_TRUE(page->missedCallBanner()) << "calling back leaves the banner until it is closed";
  // A call that did start is ended here, while the state and the service are still running.
  if (s.voice().call()) await(s.voice().hangUp(), kChatWait);
}

}  // namespace chat_flows
}  // namespace kivora::test
