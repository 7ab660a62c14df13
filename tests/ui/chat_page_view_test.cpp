// The chat page as it stands in the window: what it places beside the
// conversation at each width, the missed-call banner, the conversation
// made afresh for another channel, and the thread pane's divider.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>

#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/chat_attention_strip.h"
#include "ui/chat/side_views.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Drives a real ChatPage through the state areas and looks at which side widgets it then holds. A
// test changes the state or sends mouse events, then pumps, so that queued rebuilds and timers
// have run before it looks. The side widgets come and go with the state, so they are asked from
// the page again after a change. Reduced motion is a static setting, so the teardown turns it off
// again for the tests that follow in the same process.
class ChatPageView : public testing::Test {
 protected:
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
};

void openThread(ChatScreen& s) {
  // The messages have to be in the state first, because first() on an empty list is not allowed.
  s.deliver(s.many(3));
  s.root.state->community().setActiveThread(
      std::make_shared<ThreadConversation>(s.root.state->messages().messages().first()));
}

TEST_F(ChatPageView, ADesktopThreadStandsBesideTheConversation) {
  ChatScreen s(QSize(1000, 800));
  openThread(s);
  ChatPage* page = s.page();
  s.pump();
  EXPECT_TRUE(page->arrangement().pane);
  EXPECT_DOUBLE_EQ(page->arrangement().paneWidth, 360);
  EXPECT_FALSE(page->arrangement().narrow);
  ASSERT_TRUE(page->threadPane());
  // The arrangement holds only the wanted width; this checks that the layout really gave it to the
  // widget.
  EXPECT_EQ(page->threadPane()->width(), 360);
  EXPECT_FALSE(page->memberList()) << "an open thread takes the member list's place";
  EXPECT_TRUE(page->conversation()->isVisible());
}

TEST_F(ChatPageView, AGuildChannelShowsItsMembersFromFiveHundredPixels) {
  ChatScreen s(QSize(1280, 800));
  // Given with bia before Ana, so the order found below comes from the list's sorting and not from
  // the delivery.
  s.root.state->community().setMembers({Json{{"user", {{"id", "2"}, {"username", "bia"}}}, {"roles", Json::array()}},
                                        Json{{"user", {{"id", "3"}, {"username", "Ana"}}}, {"roles", Json::array()}}});
  ChatPage* page = s.page();
  s.pump();
  ASSERT_TRUE(page->memberList());
  EXPECT_EQ(page->memberList()->listed().size(), 2u);
  EXPECT_EQ(stringAt(field(page->memberList()->listed()[0], "user"), "username"), QStringLiteral("Ana"))
      << "sorted by the lower-cased display name";
  s.root.state->navigation().setShowMembers(false);
  s.pump();
  EXPECT_FALSE(page->memberList());
}

TEST_F(ChatPageView, TheMissedCallBannerFollowsItsChannel) {
  ChatScreen s;
  ChatPage* page = s.page();
  s.pump();
  EXPECT_FALSE(page->missedCallBanner());
  const QString general = s.channelId();
  // The pending thread is a channel id, and the banner shows while that channel is the open one.
  s.root.state->navigation().setPendingThread(general);
  s.pump();
  ASSERT_TRUE(page->missedCallBanner());
  EXPECT_TRUE(page->missedCallBanner()->findChild<QLabel*>()->text() == s.t("missedCall"));
  {
    // Below the channel's attention strip, above the conversation.
    QWidget* banner = page->missedCallBanner();
    auto* strip = page->findChild<ChatAttentionStrip*>();
    ASSERT_TRUE(strip);
    QLayout* column = banner->parentWidget()->layout();
    // Positions can be compared only within one layout, so the shared column is checked first. A
    // widget outside it would have the index -1.
    ASSERT_EQ(column, strip->parentWidget()->layout());
    EXPECT_LT(column->indexOf(strip), column->indexOf(banner));
    EXPECT_LT(column->indexOf(banner), column->indexOf(page->conversation()));
  }
  // Leaving the channel only hides the banner: the pending id stays in the state, which is why the
  // return below shows it again.
  s.root.openGuildChannel(0, 1);
  s.pump();
  EXPECT_FALSE(page->missedCallBanner()) << "another channel hides it";
  s.root.openGuildChannel(0, 0);
  s.pump();
  ASSERT_TRUE(page->missedCallBanner()) << "and coming back shows it again";
  // Searched in the banner that stands now, since the one seen before the channel switch may be
  // gone.
  auto* close = page->missedCallBanner()->findChild<KIcon*>(QStringLiteral("missed-call-close"));
  ASSERT_TRUE(close);
  close->click();
  s.pump();
  EXPECT_FALSE(page->missedCallBanner());
  // Closing clears the state as well as the widget; otherwise the banner would be back at the next
  // rebuild.
  EXPECT_FALSE(s.root.state->navigation().pendingThread().has_value());
}

TEST_F(ChatPageView, AnotherChannelGetsAFreshConversation) {
  ChatScreen s;
  ChatPage* page = s.page();
  s.pump();
  // A QPointer turns null when its object is deleted, which is how the test can tell deletion from
  // mere replacement.
  QPointer<ChatConversation> first = page->conversation();
  s.root.openGuildChannel(0, 1);
  s.pump();
  // Once the old conversation is deleted, first.data() is null, so this line then says that the
  // page has a conversation at all.
  EXPECT_NE(page->conversation(), first.data());
  EXPECT_TRUE(first.isNull()) << "the old one is deleted";
  QPointer<ChatConversation> second = page->conversation();
  // A step of the revision asks for a rebuild while the channel stays the same.
  s.root.state->messages().revision().step();
  s.pump();
  EXPECT_EQ(page->conversation(), second.data()) << "the same key keeps the conversation";
}

TEST_F(ChatPageView, DraggingTheDividerFarLeftStopsAt520) {
  ChatScreen s(QSize(1400, 800));
  openThread(s);
  ChatPage* page = s.page();
  s.pump();
  QWidget* divider = page->divider();
  ASSERT_TRUE(divider);
  const QPoint middle(divider->width() / 2, divider->height() / 2);
  QTest::mousePress(divider, Qt::LeftButton, Qt::NoModifier, middle);
  // Built by hand to look like a move during a drag: the event's own button is NoButton, while the
  // left one is among those held down.
  QMouseEvent move(QEvent::MouseMove, QPointF(middle) - QPointF(900, 0),
                   divider->mapToGlobal(QPointF(middle) - QPointF(900, 0)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(divider, &move);
  QTest::mouseRelease(divider, Qt::LeftButton, Qt::NoModifier, middle - QPoint(900, 0));
  s.pump();
  // From 360, a drag of 900 to the left would ask for 1260; the pane stops at 520 although the
  // window is 1400 wide.
  EXPECT_DOUBLE_EQ(page->threadPaneWidth(), 520);
  EXPECT_EQ(page->threadPane()->width(), 520);
}

}  // namespace
}  // namespace kivora::test
