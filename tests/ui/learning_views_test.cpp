// The learning guidance as a person meets it: the observer that marks the
// current step done and shows the banner, the rings on the controls that
// lead to the step, the mission card and the preferences, by mouse and key.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "model/learning_progress.h"
#include "state/built_in_texts.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/learning_banner.h"
#include "ui/learning/learning_mission_card.h"
#include "ui/learning/learning_observed.h"
#include "ui/learning/learning_preferences.h"
#include "ui/learning/learning_target.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/footer/footer_deps.h"
#include "ui/footer/user_footer.h"
#include "ui/shell/page_router.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/sidebar/sidebar_deps.h"
#include "ui/sidebar/sidebar_rows.h"

namespace kivora {
namespace {

using test::FakeRest;
using test::WidgetFixture;

// A signed-in account whose settings hold this progress.
class LearningScreen {
 public:
  // rest is declared before f, so its address is ready when the fixture's options are built. The
  // progress goes in here, before a test builds a view.
  explicit LearningScreen(const char* progress)
      : f(WidgetFixture::Options{.state = {.texts = true, .apiBase = rest.apiBase()}}) {
    setProgress(progress);
  }
  // Also called in mid-test to move an account on to another step; notify() makes views already
  // shown follow.
  void setProgress(const char* progress) {
    f.root.state->desktop().receiveAccountSettings(Json{{"learning", parseJson(QByteArray(progress))}}, false);
    f.root.notify();
  }
  LearningProgress progress() const { return f.root.state->desktop().learning(); }
  int saves() const { return rest.count("PATCH", QStringLiteral("/users/@me/settings")); }
  Json lastSaved() const {
    const std::vector<Json> bodies = rest.bodies("PATCH", QStringLiteral("/users/@me/settings"));
    return bodies.empty() ? Json() : field(bodies.back(), "learning");
  }
  // True while nothing is being saved, which includes the time before the first save, so pair it
  // with saves().
  bool settled() const { return !f.root.state->desktop().savingLearning(); }
  // Runs the work put off to the next frame, such as saving an observed step, then lets the
  // resulting events run.
  void frame() {
    f.root.frame();
    f.settle();
  }

  FakeRest rest;
  WidgetFixture f;
};

// Cursor 0 is the first step of this profile, the friends step.
constexpr const char* kAtFriends = R"({"profile":"amigos","invited":true,"active":true,"cursor":0})";

// The page is routed twice: the first view reports the step, one frame later the save goes out,
// and the second view of the same page must find the step done and stay quiet.
TEST(LearningGuidanceViews, TheFriendsPageCompletesTheFriendsStepOnce) {
  LearningScreen s(kAtFriends);
  s.f.root.state->navigation().open(QStringLiteral("friends"));
  QWidget* page = routePage(*s.f.root.state, QStringLiteral("friends"), s.f.window.get());
  s.f.show(page);
  auto* observed = qobject_cast<LearningObserved*>(page);
  ASSERT_NE(observed, nullptr) << "the router wraps the page in the observer";
  EXPECT_TRUE(observed->showsBanner()) << "the banner stands above a page that does not place it";
  EXPECT_EQ(s.saves(), 0) << "nothing is saved during the build";
  s.frame();
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1 && s.settled(); }));
  EXPECT_EQ(s.lastSaved()["done"], Json::array({"basic:friends"}));
  // The cursor stays on the finished step; completing it does not move the path on.
  EXPECT_TRUE(s.progress().isDone(s.progress().current()));
  s.frame();
  QWidget* again = routePage(*s.f.root.state, QStringLiteral("friends"), s.f.window.get());
  s.f.show(again);
  s.frame();
  // The condition is never true, so this simply lets events run until the limit of 50 is up, which
  // gives an unwanted request time to arrive before the count.
  test::waitUntil([] { return false; }, 50);
  EXPECT_EQ(s.saves(), 1) << "the done step is not saved again";
}

TEST(LearningGuidanceViews, AnotherPageCompletesNothingAndTheHomePageGetsNoBanner) {
  LearningScreen s(kAtFriends);
  s.f.root.state->navigation().open(QStringLiteral("home"));
  auto* observed = qobject_cast<LearningObserved*>(routePage(*s.f.root.state, QStringLiteral("home"), s.f.window.get()));
  s.f.show(observed);
  s.frame();
  test::waitUntil([] { return false; }, 50);
  EXPECT_EQ(s.saves(), 0);
  EXPECT_FALSE(observed->showsBanner());
}

// Building the page notes the finished step for the first account, and the save waits for the next
// frame. The sign-in falls between the two, so by the time frame() runs the account is another one
// and the save is dropped.
TEST(LearningGuidanceViews, AnAccountSwitchBeforeTheFrameDropsTheSave) {
  LearningScreen s(kAtFriends);
  s.f.root.state->navigation().open(QStringLiteral("friends"));
  s.f.show(routePage(*s.f.root.state, QStringLiteral("friends"), s.f.window.get()));
  s.f.root.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  s.frame();
  test::waitUntil([] { return false; }, 50);
  EXPECT_EQ(s.saves(), 0) << "the observation belonged to the first account";
}

TEST(LearningGuidanceViews, ASaveRefusedAfterAnAccountSwitchShowsNothingToTheNewAccount) {
  LearningScreen s(kAtFriends);
  // Held before the page is built, so that the request leaves under the first account and its
  // answer comes under the second.
  s.rest.hold("PATCH", QStringLiteral("/users/@me/settings"));
  s.f.root.state->navigation().open(QStringLiteral("friends"));
  s.f.show(routePage(*s.f.root.state, QStringLiteral("friends"), s.f.window.get()));
  s.frame();
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1; }));
  s.f.root.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  // Set while the request is still held, so that release() delivers the refusal, now after the
  // account switch.
  s.rest.fail("PATCH", QStringLiteral("/users/@me/settings"), 500, "server_error");
  s.rest.release("PATCH", QStringLiteral("/users/@me/settings"));
  ASSERT_TRUE(test::waitUntil([&] { return s.settled(); }));
  s.f.settle();
  EXPECT_FALSE(s.f.root.state->desktop().learningSaveFailed());
  // Equal to a default-built progress: no profile, step or cursor is carried over.
  EXPECT_EQ(s.progress(), LearningProgress()) << "nothing of the first account shows under the second";
}

TEST(LearningTargetTest, RingsTheControlOfTheCurrentStepWithoutTakingItsInputOrSize) {
  // Cursor 2 is the privacy step for this profile, which the settings page shows in its privacy
  // section.
  LearningScreen s(R"({"profile":"amigos","active":true,"cursor":2})");
  auto* host = new QWidget;
  auto* section = new QPushButton(QStringLiteral("Privacy"));
  auto* footer = new QPushButton(QStringLiteral("Settings"));
  auto* other = new QPushButton(QStringLiteral("Appearance"));
  const LearningDeps deps = learningDeps(*s.f.root.state);
  // Each marker takes its control in as a child and can lay a ring over it. The host has no
  // layout, so the markers are placed by hand, 200 x 40 each, 50 px apart.
  auto* ringed = new LearningTarget(deps, QStringLiteral("settings:privacy"), section, host);
  auto* foot = new LearningTarget(deps, QStringLiteral("settings"), footer, host);
  auto* plain = new LearningTarget(deps, QStringLiteral("settings:appearance"), other, host);
  ringed->setGeometry(0, 0, 200, 40);
  foot->setGeometry(0, 50, 200, 40);
  plain->setGeometry(0, 100, 200, 40);
  s.f.show(host);
  EXPECT_TRUE(ringed->ringed());
  EXPECT_TRUE(foot->ringed()) << "the footer's settings button rings for every settings step";
  EXPECT_FALSE(plain->ringed());
  auto* ring = ringed->findChild<LearningRing*>(QStringLiteral("learning-ring-settings:privacy"));
  ASSERT_NE(ring, nullptr);
  // The ring covers the whole marker, so mouse transparency is what lets childAt() and presses
  // find the control beneath; (100, 20) is the middle of the 200 x 40 area.
  EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(ring->geometry(), ringed->rect());
  // Sizes come from the wrapped control, so a ring that appears or goes does not shift the layout
  // around it.
  EXPECT_EQ(ringed->sizeHint(), section->sizeHint()) << "the ring changes no size";
  EXPECT_EQ(ringed->minimumSizeHint(), section->minimumSizeHint());
  EXPECT_EQ(ringed->childAt(QPoint(100, 20)), section) << "a press goes to the control";
  int clicks = 0;
  QObject::connect(section, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(section, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The cursor is still 2; the done entry alone ends the ring.
  s.setProgress(R"({"profile":"amigos","active":true,"cursor":2,"done":["basic:privacy"]})");
  s.f.settle();
  EXPECT_FALSE(ringed->ringed()) << "a done step rings nothing, even before next";
  EXPECT_EQ(ringed->findChild<LearningRing*>(QStringLiteral("learning-ring-settings:privacy")), nullptr);
}

TEST(LearningTargetTest, TheSidebarRowAndTheFooterButtonCarryTheirTargets) {
  LearningScreen s(kAtFriends);
  StateShellNeighbours neighbours(*s.f.root.state);
  auto* host = new QWidget;
  auto* sidebar = new ChannelSidebar(sidebarDeps(*s.f.root.state, neighbours), false, host);
  sidebar->setGeometry(0, 0, 248, 600);
  auto* footer = new UserFooter(footerDeps(*s.f.root.state, neighbours), host);
  footer->setGeometry(0, 620, 248, 60);
  s.f.show(host);
  SidebarNavRow* friends = sidebar->pageRow(QStringLiteral("friends"));
  ASSERT_NE(friends, nullptr);
  // Markers wrap their control directly, so parentWidget() reaches them; a control that is not
  // wrapped makes the cast give null.
  auto* marker = qobject_cast<LearningTarget*>(friends->parentWidget());
  ASSERT_NE(marker, nullptr) << "the friends row is inside its learning marker";
  EXPECT_TRUE(marker->ringed());
  EXPECT_NE(sidebar->findChild<LearningRing*>(QStringLiteral("learning-ring-friends")), nullptr);
  auto* home = qobject_cast<LearningTarget*>(sidebar->pageRow(QStringLiteral("home"))->parentWidget());
  ASSERT_NE(home, nullptr);
  EXPECT_FALSE(home->ringed());
  QWidget* settings = footer->findChild<QWidget*>(QStringLiteral("footer-settings"));
  ASSERT_NE(settings, nullptr);
  auto* footerMarker = qobject_cast<LearningTarget*>(settings->parentWidget());
  ASSERT_NE(footerMarker, nullptr);
  EXPECT_EQ(footerMarker->target(), "settings");
  EXPECT_FALSE(footerMarker->ringed()) << "the friends step is no settings step";
  // Cursor 1 is a settings step, so the ring passes from the friends row to the footer button
  // without either view being built again.
  s.setProgress(R"({"profile":"amigos","active":true,"cursor":1})");
  s.f.settle();
  EXPECT_TRUE(footerMarker->ringed());
  EXPECT_FALSE(marker->ringed());
}

TEST(LearningTargetTest, TheHelpStepRingsOnlyTheShowButton) {
  // Cursor 4 is the help step of this profile. It belongs to no settings section, so the footer's
  // target stays plain.
  LearningScreen s(R"({"profile":"amigos","active":true,"cursor":4})");
  auto* card = new LearningMissionCard(learningDeps(*s.f.root.state));
  s.f.show(card);
  EXPECT_NE(card->findChild<LearningRing*>(QStringLiteral("learning-ring-help")), nullptr);
  auto* footer = new LearningTarget(learningDeps(*s.f.root.state), QStringLiteral("settings"), new QPushButton, card);
  EXPECT_FALSE(footer->ringed());
}

TEST(LearningGuidanceViews, TheMissionCardNamesTheStepAndGuardsItsButtons) {
  LearningScreen s(R"({"profile":"amigos","invited":true,"active":true,"cursor":0})");
  auto* card = new LearningMissionCard(learningDeps(*s.f.root.state));
  s.f.show(card);
  // The heading counts from 1 and the cursor from 0: cursor 0 of 7 steps reads 1/7, and after the
  // skip it reads 2/7.
  EXPECT_TRUE(card->headingText().startsWith(QStringLiteral("1/7 · "))) << card->headingText().toStdString();
  EXPECT_TRUE(card->headingText().endsWith(s.f.t("learnStep_friends")));
  KButton* back = test::buttonWithKey(card, QStringLiteral("back"));
  KButton* next = test::buttonWithKey(card, QStringLiteral("learnNext"));
  KButton* skip = test::buttonWithKey(card, QStringLiteral("learnSkip"));
  ASSERT_TRUE(back && next && skip);
  EXPECT_FALSE(back->isEnabled()) << "no step before the first";
  EXPECT_FALSE(next->isEnabled()) << "the step is not done yet";
  EXPECT_TRUE(skip->isEnabled());
  QTest::mouseClick(skip, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1 && s.settled(); }));
  // A skipped step is saved in a list of its own, and unlike a finished one it moves the cursor on
  // at once.
  EXPECT_EQ(s.lastSaved()["skipped"], Json::array({"basic:friends"}));
  s.f.settle();
  EXPECT_TRUE(card->headingText().startsWith(QStringLiteral("2/7 · ")));
  EXPECT_TRUE(back->isEnabled());
}

TEST(LearningGuidanceViews, TheShowButtonOpensASettingsStepOnItsSection) {
  LearningScreen s(R"({"profile":"amigos","invited":true,"active":true,"cursor":3})");
  auto* card = new LearningMissionCard(learningDeps(*s.f.root.state));
  s.f.show(card);
  // Cursor 3 is the notifications step; showing it sets two things in the navigation, the page and
  // the section's tab.
  QTest::mouseClick(test::buttonWithKey(card, QStringLiteral("learnShow")), Qt::LeftButton);
  EXPECT_EQ(s.f.root.state->navigation().page(), "settings");
  EXPECT_EQ(s.f.root.state->navigation().settingsTab(), "notifications");
}

TEST(LearningGuidanceViews, TabToAProfileAndEnterSavesIt) {
  LearningScreen s(R"({"invited":true})");
  auto* prefs = new LearningPreferences(learningDeps(*s.f.root.state));
  s.f.show(prefs);
  // QApplication::focusWidget() is null while no window of the application is active, so the
  // window is activated before the focus is read.
  s.f.window->activateWindow();
  s.f.settle();
  EXPECT_TRUE(prefs->simpleRow()->isHidden()) << "simple mode is offered once a profile is chosen";
  prefs->profileButton(QStringLiteral("iniciante"))->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), prefs->profileButton(QStringLiteral("amigos")));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Checked before waiting, while the save is still under way: another profile cannot be chosen
  // until it ends.
  EXPECT_FALSE(prefs->profileButton(QStringLiteral("criador"))->isEnabled()) << "no second save while one runs";
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1 && s.settled(); }));
  EXPECT_EQ(s.lastSaved()["profile"], "amigos");
  EXPECT_EQ(s.lastSaved()["simple"], false);
  s.f.settle();
  EXPECT_TRUE(prefs->profileButton(QStringLiteral("amigos"))->text().startsWith(QStringLiteral("✓ ")));
  EXPECT_FALSE(prefs->simpleRow()->isHidden());
  // Qt takes the focus from a widget that is disabled, so the pressed button must get through the
  // save without losing its place.
  EXPECT_EQ(QApplication::focusWidget(), prefs->profileButton(QStringLiteral("amigos"))) << "the focus stays";
}

TEST(LearningGuidanceViews, TheBannerClosesThePath) {
  LearningScreen s(R"({"profile":"amigos","active":true,"cursor":1})");
  s.f.root.state->navigation().open(QStringLiteral("friends"));
  auto* banner = new LearningBanner(learningDeps(*s.f.root.state));
  s.f.show(banner);
  QWidget* close = banner->findChild<QWidget*>(QStringLiteral("learning-dismiss"));
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->isVisible());
  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1 && s.settled(); }));
  EXPECT_EQ(s.lastSaved()["invited"], true);
  // active false pauses the path; invited true keeps the invitation from coming back.
  EXPECT_EQ(s.lastSaved()["active"], false);
  s.f.settle();
  EXPECT_FALSE(close->isVisible()) << "a paused path shows no banner";
}

// The step and profile texts are asked for by keys made at run time.
class LearningTexts : public testing::TestWithParam<const char*> {};

TEST_P(LearningTexts, NameEveryStepAndProfile) {
  const QHash<QString, QString> table =
      readTextTable(readBundledAsset(QStringLiteral("l10n/app_") + QLatin1String(GetParam()) + QStringLiteral(".arb")));
  QStringList keys;
  for (const QString& profile : LearningProgress::profiles()) {
    keys << QStringLiteral("learnProfile_") + profile << QStringLiteral("learnProfile_") + profile + "Hint";
    // The steps depend on the profile, so a fresh progress is made for each and asked for its
    // list.
    LearningProgress p;
    p.profile = profile;
    for (const LearningStep& step : p.steps())
      keys << QStringLiteral("learnStep_") + step.id << QStringLiteral("learnStep_") + step.id + "Hint";
  }
  // value() gives an empty string for a missing key, so an absent text and a blank one both fail
  // here.
  for (const QString& key : keys) EXPECT_FALSE(table.value(key).isEmpty()) << key.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LearningTexts, testing::Values("en", "pt", "ja"));

}  // namespace
}  // namespace kivora
