// The history on the real chat page while what stands below it changes
// height: a draft of three lines, the failed-send card, the reply bar and a
// shorter window. At the newest end the newest message keeps to the bottom
// edge of the history; scrolled up, the message under the top edge keeps
// its place on screen.
#include <gtest/gtest.h>

#include <QTest>

#include "state/messages/messages_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/chat_page.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_field.h"
#include "ui/design/k_motion.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Builds a chat screen with 400 messages, makes the history's viewport shorter in one of four ways
// and checks which row stays put. The fixture opens the screen at the newest end; the test may
// scroll up, then measures the row at the top edge, calls apply and measures again. Both enums are
// crossed into eight named cases, so each change runs from both places. Measurements are taken
// only after the screen has been pumped, since they need the settled layout.
enum class NewestEndChange { threeLineDraft, failedSend, replyBar, shorterWindow };
enum class NewestEndPlace { newestEnd, scrolledUp };

struct NewestEndCase {
  const char* name;
  NewestEndChange change;
  NewestEndPlace place;
};

class HistoryNewestEnd : public ::testing::TestWithParam<NewestEndCase> {
 protected:
  void SetUp() override {
    // This setting is static and outlives the fixture, so it is set before the screen exists and
    // TearDown puts it back to false once the screen is gone.
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->grantEveryone("11");
    // Built from the screen's own channel id, so the failure registered in apply meets the request
    // that sending a message makes.
    path = QStringLiteral("/channels/%1/messages").arg(screen->channelId());
    screen->deliver(screen->many(400));
    page = screen->page();
    screen->pump();
  }
  void TearDown() override {
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  ChatConversation* conversation() { return page->conversation(); }
  HistoryView* view() { return conversation()->history(); }
  ComposerField* field() { return conversation()->composer(); }

  void apply(NewestEndChange change) {
    switch (change) {
      case NewestEndChange::threeLineDraft:
        field()->setFocus();
        QTest::keyClicks(field(), QStringLiteral("one"));
        // Return with Shift breaks the line and keeps the draft in the field, while the plain
        // Return in the failed-send case sends it.
        QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field(), QStringLiteral("two"));
        QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field(), QStringLiteral("three"));
        break;
      case NewestEndChange::failedSend:
        // The failure has to be registered before the message is sent, or the request could be
        // answered without it.
        rest.fail("POST", path, 500, "server_error");
        QTest::keyClicks(field(), QStringLiteral("will fail"));
        QTest::keyClick(field(), Qt::Key_Return);
        // The answer comes through the event loop, so this keeps processing events until the
        // failed draft appears, for at most five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return conversation()->composerColumn()->failedDraft().has_value(); }, 5000));
        break;
      case NewestEndChange::replyBar:
        conversation()->setReplyTo(conversation()->messages().constLast());
        break;
      case NewestEndChange::shorterWindow:
        screen->resize(QSize(1280, 600));
        break;
    }
    screen->pump();
  }

  // Declared before screen and therefore destroyed after it, because the screen is built on this
  // object's address.
  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  // A QPointer turns null when the page is deleted along with the screen, so it does not dangle.
  QPointer<ChatPage> page;
  QString path;
};

TEST_P(HistoryNewestEnd, HoldsWhatTheUserReads) {
  const NewestEndCase& c = GetParam();
  // Both places start from the newest end; the scrolled-up cases measure their 2000 pixels from
  // here.
  ASSERT_TRUE(view()->atBottom());
  if (c.place == NewestEndPlace::scrolledUp) {
    view()->setScrollTop(view()->scrollTop() - 2000);
    screen->pump();
    ASSERT_FALSE(view()->atBottom());
  }
  const int newest = view()->itemCount() - 1;
  const int heightBefore = view()->viewport()->height();
  const int topRow = view()->itemAt(QPointF(10, 0));
  ASSERT_GE(topRow, 0);
  // Taken in global coordinates, since the viewport's own origin may move when the layout around
  // it changes and the row has to hold its place on the screen.
  const double topBefore = view()->viewport()->mapToGlobal(view()->itemRect(topRow).topLeft()).y();

  apply(c.change);
  // Without a shorter viewport the checks below would pass with nothing tested.
  ASSERT_LT(view()->viewport()->height(), heightBefore) << "the history got shorter";

  if (c.place == NewestEndPlace::newestEnd) {
    ASSERT_TRUE(conversation()->messageRow(newest));
    // itemRect is relative to the viewport, so a bottom equal to the viewport's height means the
    // row touches the lower edge, within half a pixel.
    EXPECT_NEAR(view()->itemRect(newest).bottom(), view()->viewport()->height(), 0.5)
        << "the newest message stands on the bottom edge";
    EXPECT_TRUE(view()->atBottom());
  } else {
    EXPECT_NEAR(view()->viewport()->mapToGlobal(view()->itemRect(topRow).topLeft()).y(), topBefore, 0.5)
        << "the message under the top edge keeps its place";
    EXPECT_FALSE(view()->atBottom());
  }
}

// The lambda turns each name into the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, HistoryNewestEnd,
    ::testing::Values(
        NewestEndCase{"ThreeLineDraftAtTheNewestEnd", NewestEndChange::threeLineDraft, NewestEndPlace::newestEnd},
        NewestEndCase{"ThreeLineDraftScrolledUp", NewestEndChange::threeLineDraft, NewestEndPlace::scrolledUp},
        NewestEndCase{"FailedSendAtTheNewestEnd", NewestEndChange::failedSend, NewestEndPlace::newestEnd},
        NewestEndCase{"FailedSendScrolledUp", NewestEndChange::failedSend, NewestEndPlace::scrolledUp},
        NewestEndCase{"ReplyBarAtTheNewestEnd", NewestEndChange::replyBar, NewestEndPlace::newestEnd},
        NewestEndCase{"ReplyBarScrolledUp", NewestEndChange::replyBar, NewestEndPlace::scrolledUp},
        NewestEndCase{"ShorterWindowAtTheNewestEnd", NewestEndChange::shorterWindow, NewestEndPlace::newestEnd},
        NewestEndCase{"ShorterWindowScrolledUp", NewestEndChange::shorterWindow, NewestEndPlace::scrolledUp}),
    [](const ::testing::TestParamInfo<NewestEndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
