// The seeded critique channel against the development service, used as a
// person uses it: the thread chip under its root opens the thread beside
// the conversation, Return in the thread's field sends the reply into that
// thread, and the attention strip shows the decision that waits for a vote
// and the pinned announcements.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "demo_chat_scene.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/thread_chip.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/k_motion.h"
#include "ui/kit/pending_decision_banner.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace thread_flows {

// Upper limit for the waits on the running service. The waits poll a condition, so a quick answer
// doesn't use it up.
constexpr int kWait = 15000;
constexpr const char* kPainters = "200000000000000002";
constexpr const char* kCritique = "300000000000000203";  // a thread, a decision, two pinned announcements
constexpr const char* kRoot = "430000000000000001";

// Each test gets its own service process, a client signed in to it and a chat page already on the
// critique channel. The service is declared first and so destroyed last, after the window and the
// state that talk to it.
class ThreadAttentionFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    // This switch is static and outlives the fixture, so it's set before any widget exists and
    // TearDown puts it back, which gtest runs even when an assertion in SetUp failed.
    KMotion::setUserReduceMotion(true);
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    h = signedInDemo(service);
    ASSERT_TRUE(h);
    KivoraState& s = *h->root.state;
    ASSERT_TRUE(openDemoChannel(s, kPainters, kCritique, kWait));
    deps = std::make_unique<ChatDeps>(chatDeps(s));
    // The raw pointer is handed to the window by show(). The QPointer turns null if the page is
    // destroyed, which the last check would then report.
    page = new ChatPage(*deps, false);
    h->show(page);
    settle();
    ASSERT_TRUE(page->conversation());
  }
  void TearDown() override { KMotion::setUserReduceMotion(false); }

  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) WidgetFixture::settle();
  }

  DevServiceProcess service;
  std::unique_ptr<WidgetFixture> h;
  std::unique_ptr<ChatDeps> deps;
  QPointer<ChatPage> page;
};

TEST_F(ThreadAttentionFlows, TheChipOpensTheThreadAndReturnSendsTheReplyIntoIt) {
  ThreadChip* chip = nullptr;
  // The chip depends on data that arrives after the page is shown, so each poll settles the
  // widgets once and searches the window afresh.
  ASSERT_TRUE(waitUntil(
      [&] {
        settle(1);
        chip = h->window->findChild<ThreadChip*>();
        return chip != nullptr;
      },
      kWait))
      << "the root's chip shows once the channel's threads are known";
  EXPECT_EQ(chip->avatarCount(), 2);
  chip->click();
  ThreadPane* pane = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        settle(1);
        pane = h->window->findChild<ThreadPane*>();
        // The pane can exist before its replies are loaded, so the wait also demands the row of
        // one known reply, keyed as "reply:" plus the message id.
        return pane && pane->rowKeys().contains(QStringLiteral("reply:430000000000000004"));
      },
      kWait));
  EXPECT_EQ(pane->rootId(), QString::fromLatin1(kRoot));
  ASSERT_TRUE(pane->composer());
  pane->composer()->setFocus();
  // The text is typed as key events, so the Return that follows takes the same path through the
  // field's key handling as a person's would.
  QTest::keyClicks(pane->composer(), QStringLiteral("Warmer sky, yes"));
  QTest::keyClick(pane->composer(), Qt::Key_Return);

  // A login of the test's own gives a token for asking the service directly, so the checks below
  // don't rest on what the client believes it sent.
  const DevServiceProcess::Json session =
      service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  const QString bearer = QString::fromStdString(session.value("access", std::string()));
  const QString replies =
      QStringLiteral("/channels/%1/messages?thread=%2").arg(QLatin1String(kCritique), QLatin1String(kRoot));
  ASSERT_TRUE(waitUntil(
      [&] {
        settle(1);
        // Exactly four entries are awaited, the new reply included; a reply sent twice and seen as
        // five would run into the time limit.
        const auto r = service.api("GET", replies, nullptr, bearer);
        return r.status == 200 && r.json.size() == 4u;
      },
      kWait))
      << "the reply went into the thread";
  // The answer inside the predicate is local to it, so the list is fetched once more. back() also
  // checks the order: the new reply has to come last.
  const auto r = service.api("GET", replies, nullptr, bearer);
  EXPECT_EQ(r.json.back()["content"], "Warmer sky, yes");
  EXPECT_EQ(r.json.back()["thread_root_id"], kRoot);
  const auto history =
      service.api("GET", QStringLiteral("/channels/%1/messages").arg(QLatin1String(kCritique)), nullptr, bearer);
  // Without the thread parameter the same route gives the channel's own messages, and a reply must
  // not turn up among them.
  for (const auto& m : history.json) EXPECT_NE(m["content"], "Warmer sky, yes") << "not in the channel's history";
}

TEST_F(ThreadAttentionFlows, TheStripShowsTheWaitingDecisionAndThePinnedAnnouncements) {
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        settle(1);
        // The announcements row and the decision banner are awaited together, and the row must be
        // visible as well as present.
        row = page->findChild<QWidget*>(QStringLiteral("chat-announcements"));
        return row && row->isVisible() && page->findChild<PendingDecisionBanner*>();
      },
      kWait));
  auto* count = page->findChild<QWidget*>(QStringLiteral("chat-pinned-announcements"));
  ASSERT_TRUE(count) << "two announcements give the count button";
  auto* preview = page->findChild<QLabel*>(QStringLiteral("chat-announcement-preview"));
  ASSERT_TRUE(preview);
  // The tooltip holds the plain text with "…" standing where the spoiler was, so hovering doesn't
  // reveal it either.
  EXPECT_EQ(preview->toolTip(), QStringLiteral("Next month's theme is …, revealed on Friday."))
      << "the newest, its spoiler hidden";
}

}  // namespace thread_flows
}  // namespace kivora::test
