// What a long history costs off screen: a message beyond the rows the view
// keeps built holds no layout, and a row's motion (a mention's pulse) starts
// when the row first shows, not when it is built ahead.
#include <gtest/gtest.h>

#include "state/session/session_area.h"
#include "ui/chat/history_items.h"
#include "ui/design/k_motion.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

class ConversationHistoryCost : public ::testing::Test {
 protected:
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
};

TEST_F(ConversationHistoryCost, OffScreenMessagesKeepNoLayout) {
  ChatScreen s;
  s.deliver(s.many(1500));
  ChatConversation* c = s.conversation();
  s.pump();
  HistoryView* view = c->history();
  int spareMost = 0;
  for (int step = 0; step < 1000 && view->scrollTop() > 0; ++step) {
    view->scrollByPixels(-600);
    s.settle();
    spareMost = std::max(spareMost, c->layoutsCached() - view->builtCount());
  }
  EXPECT_LE(view->scrollTop(), 0) << "the whole history was scrolled";
  EXPECT_GT(c->layoutsMade(), 1000);
  EXPECT_LE(spareMost, 32) << "beyond the built rows a few layouts only";
  EXPECT_LT(c->layoutsCached(), 400);
}

TEST_F(ConversationHistoryCost, AMentionPulsesWhenItFirstShowsAndOnlyOnce) {
  KMotion::setUserReduceMotion(false);
  ChatScreen s;
  QList<Message> list = s.many(400);
  // The viewer is mentioned in a message two screens above the newest.
  const QString viewer = s.root.state->session().user()->id();
  Json mention = list[360].json();
  mention["content"] = ("hello <@" + viewer + ">").toStdString();
  mention["mentions"] = Json::array({viewer.toStdString()});
  list[360] = Message(mention);
  s.deliver(list);
  ChatConversation* c = s.conversation();
  s.pump();
  HistoryView* view = c->history();
  const int row = c->rowOfMessage(list[360].id());
  // Built ahead, forty rows above the screen, not yet seen: its motion waits.
  MessageRow* built = c->messageRow(row);
  ASSERT_TRUE(built);
  ASSERT_TRUE(built->layout()->mentionsViewer());
  ASSERT_LT(view->itemRect(row).bottom(), 0);
  EXPECT_FALSE(built->shownOnce()) << "nothing plays off screen";
  view->animateToRow(row, 0.5, 0);
  s.settle();
  ASSERT_TRUE(c->messageRow(row));
  EXPECT_TRUE(c->messageRow(row)->shownOnce());
}

}  // namespace
}  // namespace kivora::test
