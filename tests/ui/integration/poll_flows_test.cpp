// Polls against the development service, with the keyboard and the mouse:
// the attachment menu opens the poll form, a service without polls leaves
// the form open with the reason, and a published poll shows in the history
// as a card whose options vote and withdraw the vote.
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
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_page.h"
#include "ui/composer/composer.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/poll_choice.h"
#include "ui/polls/poll_card.h"
#include "ui/polls/poll_editor.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace poll_flows {

// Plays a poll from the attachment menu to the vote on a ChatPage joined to a live service. SetUp
// signs in, opens the channel through the state and then builds the page on it. pick() has to come
// before fill(), which types into the editor that the menu row opened; cardFor() then finds the
// published poll by its question. Cards are looked up afresh inside the waits rather than held, so
// a card rebuilt after an update does not leave a stale pointer.
constexpr int kWait = 15000;
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kGeneral = "300000000000000102";

class PollEditorFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A process-wide switch, set before any widget exists so that menus and forms need not be
    // waited for while they animate; TearDown turns it back.
    KMotion::setUserReduceMotion(true);
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    h = signedInDemo(service);
    ASSERT_TRUE(h);
    deps = std::make_unique<ChatDeps>(chatDeps(*h->root.state));
    ASSERT_TRUE(openDemoChannel(*h->root.state, kLounge, kGeneral, kWait));
    page = new ChatPage(*deps, false);
    h->show(page);
    settle();
    ASSERT_TRUE(page->conversation());
  }
  void TearDown() override {
    // A failed assertion can leave the menu open, and active() is static, so the next test would
    // find this one's menu.
    if (KMenuHost* menu = KMenuHost::active()) menu->dismiss();
    settle();
    KMotion::setUserReduceMotion(false);
  }
  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) WidgetFixture::settle();
  }
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWait); }
  Composer* composer() { return page->conversation()->composerColumn(); }
  // Opens the attachment menu with the mouse and picks the row `key`.
  void pick(const QString& key) {
    QTest::mouseClick(composer()->attachControl(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return KMenuHost::active() != nullptr; }));
    settle();
    // A row matches by its object name containing the key or by its accessible name being the
    // translated text of the key. The loop does not stop at a match, so the last one is clicked.
    KMenuItem* row = nullptr;
    for (KMenuItem* item : KMenuHost::active()->findChildren<KMenuItem*>())
      if (item->objectName().contains(key) || item->accessibleName() == h->t(key.toLatin1().constData())) row = item;
    ASSERT_NE(row, nullptr) << key.toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return h->window->findChild<PollEditor*>() != nullptr; }));
    settle();
  }
  PollEditor* editor() { return h->window->findChild<PollEditor*>(); }
  // Fills the question and two options, leaving "Soup" at index 0 and "Salad" at index 1. The
  // focus check proves that Return moved on, as the typing itself is sent to a named field and
  // would land there regardless.
  void fill(const QString& question) {
    PollEditor* e = editor();
    e->questionField()->input()->setFocus();
    QTest::keyClicks(e->questionField()->input(), question);
    // Return moves on to the next field.
    QTest::keyClick(e->questionField()->input(), Qt::Key_Return);
    settle(1);
    ASSERT_TRUE(e->optionField(0)->input()->hasFocus());
    QTest::keyClicks(e->optionField(0)->input(), QStringLiteral("Soup"));
    QTest::keyClick(e->optionField(0)->input(), Qt::Key_Return);
    QTest::keyClicks(e->optionField(1)->input(), QStringLiteral("Salad"));
    settle(1);
  }
  // Hidden cards and messages without a poll are passed over, and null means no match yet, so this
  // can be polled. The question is the only key, so each poll in a test needs its own wording.
  MessagePollCard* cardFor(const QString& question) {
    for (MessagePollCard* c : page->findChildren<MessagePollCard*>())
      if (c->isVisible() && c->message().poll() && c->message().poll()->question == question) return c;
    return nullptr;
  }

  DevServiceProcess service;
  std::unique_ptr<WidgetFixture> h;
  std::unique_ptr<ChatDeps> deps;
  QPointer<ChatPage> page;
};

TEST_F(PollEditorFlows, PublishingWhileTheServiceHasNoPollsKeepsTheFormOpenWithTheReason) {
  pick(QStringLiteral("chatPoll"));
  fill(QStringLiteral("Lunch today?"));
  // Set after the form is filled, so that the menu and the form open as usual and it is the
  // publishing that meets the fault.
  service.setFaults(Json{{"polls.unavailable", true}});
  QTest::mouseClick(editor()->publishButton(), Qt::LeftButton);
  // The reason alone is not enough: the form must also have left its busy state, and editor() is
  // tested first because the form could be gone.
  ASSERT_TRUE(waitFor([&] { return editor() && editor()->failure().has_value() && !editor()->busy(); }));
  EXPECT_EQ(*editor()->failure(), h->t("pollsUnavailable"));
  EXPECT_TRUE(editor()->isVisible()) << "the form stays open";
  EXPECT_EQ(editor()->question()->text(), QStringLiteral("Lunch today?"));
  EXPECT_FALSE(cardFor(QStringLiteral("Lunch today?")));
}

TEST_F(PollEditorFlows, APublishedPollTakesAVoteAndItsWithdrawal) {
  pick(QStringLiteral("chatPoll"));
  fill(QStringLiteral("Soup or salad?"));
  QTest::mouseClick(editor()->publishButton(), Qt::LeftButton);
  // Deleted and merely hidden both count as closed.
  ASSERT_TRUE(waitFor([&] { return editor() == nullptr || !editor()->isVisible(); })) << "the form closes";
  ASSERT_TRUE(waitFor([&] { return cardFor(QStringLiteral("Soup or salad?")) != nullptr; }));
  MessagePollCard* card = cardFor(QStringLiteral("Soup or salad?"));
  ASSERT_EQ(card->choices().size(), 2);
  // "0 votes" is seven characters long; whatever follows it on the line is left out of the
  // comparison.
  EXPECT_EQ(card->voteLine()->text().left(7), QStringLiteral("0 votes"));
  ASSERT_TRUE(card->choices()[1]->tappable()) << dumpJson(card->message().json()).c_str();
  QTest::mouseClick(card->choices()[1], Qt::LeftButton);
  // The result is kept instead of asserted at once, so that the request log can be gathered after
  // the wait and printed if the vote did not arrive. Waiting for busy() to end matters as well,
  // since the same option is tapped again below.
  const bool voted = waitFor([&] {
    MessagePollCard* c = cardFor(QStringLiteral("Soup or salad?"));
    return c && !c->choices().isEmpty() && c->choices()[1]->selected() && !c->busy();
  });
  std::string polls;
  for (const Json& r : service.requestLog())
    if (r.dump().find("polls") != std::string::npos) polls += r.dump() + "\n";
  ASSERT_TRUE(voted) << polls
                     << (cardFor(QStringLiteral("Soup or salad?"))
                             ? dumpJson(cardFor(QStringLiteral("Soup or salad?"))->message().json())
                             : std::string("no card"));
  card = cardFor(QStringLiteral("Soup or salad?"));
  EXPECT_EQ(card->message().poll()->totalVoters, 1);
  // One voter out of one gives 100%, followed by the option's own count of 1.
  EXPECT_EQ(card->choices()[1]->resultText(), QStringLiteral("100% · 1"));
  // A tap on one's own option takes the vote back.
  QTest::mouseClick(card->choices()[1], Qt::LeftButton);
  // Both the mark on the option and the total must go back, so a card that merely unmarks the
  // option does not pass.
  ASSERT_TRUE(waitFor([&] {
    MessagePollCard* c = cardFor(QStringLiteral("Soup or salad?"));
    return c && !c->choices().isEmpty() && !c->choices()[1]->selected() && c->message().poll()->totalVoters == 0;
  }));
}

}  // namespace poll_flows
}  // namespace kivora::test
