// The learning invitation as a new account meets it: offered once, closed
// by its buttons, by Escape or a press outside only while wholly visible,
// saved at once, and quiet when the user moved on during the save.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/learning/learning_invitation.h"
#include "ui/shell/learning_screen_deps.h"

namespace kivora {
namespace {

using test::FakeRest;
using test::WidgetFixture;

// Runs the invitation against a fake server: the constructor signs an account in, gives it empty
// settings and opens the home page, and floating() hangs the card from a button in a title bar.
// Tests then press keys or buttons and compare whether the card shows, which PATCH requests
// reached the server and which page is open. A save finishes later than the press that starts it,
// so its outcome is waited for, while the hiding of the card is checked at once.
class InvitationScreen {
 public:
  explicit InvitationScreen(const char* createdAt = "2026-12-01T09:00:00Z")
      : f(WidgetFixture::Options{.state = {.texts = true, .apiBase = rest.apiBase()}, .size = QSize(1280, 800)}) {
    f.root.signInLocally(QStringLiteral("7"), Json{{"username", "nova"}, {"created_at", createdAt}});
    f.root.state->desktop().receiveAccountSettings(Json::object(), false);
    f.root.state->navigation().open(QStringLiteral("home"));
    f.root.notify();
  }
  // A title bar with the inbox button at its right; the card hangs from it.
  LearningInvitation* floating() {
    auto* screen = new QWidget;
    auto* column = new QVBoxLayout(screen);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->addStretch(1);
    auto* anchor = new QPushButton(QStringLiteral("Inbox"));
    anchor->setObjectName(QStringLiteral("learning-inbox-anchor"));
    row->addWidget(anchor);
    row->addSpacing(80);
    column->addWidget(bar);
    other = new QPushButton(QStringLiteral("Elsewhere"));
    column->addWidget(other);
    column->addStretch(1);
    // The anchor given as second argument makes the card float below it; the scrolling test passes
    // nullptr and gets a card inside the layout.
    auto* invitation = new LearningInvitation(learningDeps(*f.root.state), anchor, anchor);
    f.show(screen);
    return invitation;
  }
  // Counts requests as they arrive, so one that is held or refused counts too.
  int saves() const { return rest.count("PATCH", QStringLiteral("/users/@me/settings")); }
  Json lastSaved() const {
    const std::vector<Json> bodies = rest.bodies("PATCH", QStringLiteral("/users/@me/settings"));
    return bodies.empty() ? Json() : field(bodies.back(), "learning");
  }
  // Also true before a save has begun, so tests ask for the request count along with it.
  bool settled() const { return !f.root.state->desktop().savingLearning(); }

  // Declared before f, whose options take the address of this server: members are built in this
  // order.
  FakeRest rest;
  WidgetFixture f;
  // Set by floating(); null in a test that builds its own screen.
  QPushButton* other = nullptr;
};

TEST(LearningInvitationView, ANewAccountIsInvitedBelowTheInboxButton) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  ASSERT_TRUE(invitation->cardVisible());
  QWidget* card = invitation->card();
  ASSERT_TRUE(card->isVisible());
  EXPECT_EQ(card->objectName(), "learning-invitation-card");
  auto* anchor = s.f.window->findChild<QWidget*>(QStringLiteral("learning-inbox-anchor"));
  // Both corners are brought into the window's coordinates before they are compared: the anchor's
  // bottom right and the card's top right. An anchor ending at y = 40 puts the card at y = 48.
  const QPoint anchorCorner = anchor->mapTo(s.f.window.get(), QPoint(anchor->width(), anchor->height()));
  const QPoint cardCorner = card->mapTo(s.f.window.get(), QPoint(card->width(), 0));
  EXPECT_EQ(cardCorner.x(), anchorCorner.x()) << "its right edge is the button's";
  EXPECT_EQ(cardCorner.y(), anchorCorner.y() + 8) << "8 px below the button";
  EXPECT_TRUE(invitation->canDismiss());
}

TEST(LearningInvitationView, AnOlderAccountIsNotInvited) {
  // The cut-off lies between this date and the constructor's default, which is invited.
  InvitationScreen s("2026-11-01T04:14:47Z");
  EXPECT_FALSE(s.floating()->cardVisible());
}

TEST(LearningInvitationView, NotOnTheLearnPageNorInvitedTwice) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  s.f.root.state->navigation().open(QStringLiteral("learn"));
  s.f.settle();
  EXPECT_FALSE(invitation->cardVisible());
  // Back on the home page the card could show again, so the last check rests on the invited flag
  // and not on the page.
  s.f.root.state->navigation().open(QStringLiteral("home"));
  s.f.root.state->desktop().receiveAccountSettings(Json{{"learning", {{"invited", true}}}}, false);
  s.f.root.notify();
  s.f.settle();
  EXPECT_FALSE(invitation->cardVisible());
}

TEST(LearningInvitationView, EscapeClosesTheWhollyVisibleCardAndSavesAtOnce) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  // The focus is outside the card, so Escape has to work without the card having it.
  s.other->setFocus();
  QTest::keyClick(s.other, Qt::Key_Escape);
  EXPECT_FALSE(invitation->card()->isVisible()) << "hidden as the save starts";
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1 && s.settled(); }));
  EXPECT_EQ(s.lastSaved()["invited"], true);
  // Closing records the invitation as given without starting the path.
  EXPECT_EQ(s.lastSaved()["active"], false);
  EXPECT_EQ(s.f.root.state->navigation().page(), "home") << "closing opens nothing";
}

TEST(LearningInvitationView, APressOutsideClosesItAndStillReachesItsTarget) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  int clicks = 0;
  QObject::connect(s.other, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(s.other, Qt::LeftButton);
  // The press both closes the card and clicks the button: it is observed, not swallowed.
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(invitation->cardVisible());
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1; }));
}

TEST(LearningInvitationView, EscapeLeavesACardPartlyScrolledOutOfView) {
  InvitationScreen s;
  auto* scroll = new QScrollArea;
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  auto* invitation = new LearningInvitation(learningDeps(*s.f.root.state), nullptr);
  column->addWidget(invitation);
  // Eighty rows make the list much taller than the 800 px window, so the card can be scrolled out.
  for (int i = 0; i < 80; ++i) column->addWidget(new QPushButton(QStringLiteral("row %1").arg(i)));
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  s.f.show(scroll);
  ASSERT_TRUE(invitation->cardVisible());
  EXPECT_TRUE(invitation->canDismiss());
  // Scrolls past the top margin and half the card: with a margin of 9 and a card of 200 the value
  // is 109, leaving 100 px in view.
  scroll->verticalScrollBar()->setValue(invitation->card()->height() / 2 + column->contentsMargins().top());
  s.f.settle();
  ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(invitation->canDismiss()) << "half of it is out of the sidebar";
  QWidget* row = list->findChildren<QPushButton*>().back();
  row->setFocus();
  QTest::keyClick(row, Qt::Key_Escape);
  EXPECT_TRUE(invitation->cardVisible());
  EXPECT_EQ(s.saves(), 0);
  QTest::mouseClick(invitation->card()->findChild<QWidget*>(QStringLiteral("learning-dismiss")), Qt::LeftButton);
  EXPECT_FALSE(invitation->cardVisible()) << "its close button still works";
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1; }));
}

TEST(LearningInvitationView, StartHereSavesThenOpensTheLearnPage) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  QTest::mouseClick(test::buttonWithKey(invitation->card(), QStringLiteral("learnStartHere")), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return s.settled() && s.saves() == 1; }));
  s.f.settle();
  EXPECT_EQ(s.lastSaved()["invited"], true);
  // The same two values as when the card is closed; the difference is the page opened after the
  // save.
  EXPECT_EQ(s.lastSaved()["active"], false);
  EXPECT_EQ(s.f.root.state->navigation().page(), "learn");
}

TEST(LearningInvitationView, APageChangeDuringTheSaveCancelsTheOutcome) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  // Held before the press, so that the page can change while the save is still under way; the
  // first wait below asks for the request's arrival, not its end.
  s.rest.hold("PATCH", QStringLiteral("/users/@me/settings"));
  QTest::mouseClick(test::buttonWithKey(invitation->card(), QStringLiteral("learnStartHere")), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1; }));
  s.f.root.state->navigation().open(QStringLiteral("friends"));
  s.f.settle();
  s.rest.release("PATCH", QStringLiteral("/users/@me/settings"));
  // The save itself succeeds; what the page change cancels is the step after it.
  ASSERT_TRUE(test::waitUntil([&] { return s.settled() && !invitation->dismissing(); }));
  s.f.settle();
  EXPECT_EQ(s.f.root.state->navigation().page(), "friends") << "the learn page is not opened after all";
}

TEST(LearningInvitationView, AFailedSaveBringsTheCardBackWithRetry) {
  InvitationScreen s;
  LearningInvitation* invitation = s.floating();
  s.rest.fail("PATCH", QStringLiteral("/users/@me/settings"), 500, "server_error");
  QTest::mouseClick(test::buttonWithKey(invitation->card(), QStringLiteral("learnStartHere")), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return s.settled() && !invitation->dismissing(); }));
  s.f.settle();
  EXPECT_TRUE(invitation->cardVisible());
  EXPECT_TRUE(invitation->saveFailed());
  KButton* retry = test::buttonWithKey(invitation->card(), QStringLiteral("retry"));
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(retry->isVisible());
  EXPECT_EQ(s.f.root.state->navigation().page(), "home");
  // Replaces the failing answer, so the retry succeeds.
  s.rest.on("PATCH", QStringLiteral("/users/@me/settings"), Json::object());
  QTest::mouseClick(retry, Qt::LeftButton);
  // The refused request counts as the first, so the retry makes two.
  ASSERT_TRUE(test::waitUntil([&] { return s.settled() && s.saves() == 2 && !invitation->dismissing(); }));
  s.f.settle();
  EXPECT_EQ(s.f.root.state->navigation().page(), "learn") << "retry repeats the start";
}

}  // namespace
}  // namespace kivora
