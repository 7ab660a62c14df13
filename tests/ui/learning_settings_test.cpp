// The learning guide inside the settings page as the shell builds it: the
// section entries carry their markers, the open section is observed, the
// "learn" section holds the path's preferences, and simple mode's switch
// above the list brings the advanced sections back. On the phone the
// sidebar opens with the inline invitation.
#include <gtest/gtest.h>

#include <QTest>

#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_button.h"
#include "ui/learning/learning_advanced_toggle.h"
#include "ui/learning/learning_invitation.h"
#include "ui/learning/learning_observed.h"
#include "ui/learning/learning_preferences.h"
#include "ui/learning/learning_target.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/page_router.h"
#include "ui/shell_neighbours.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/sidebar/sidebar_deps.h"

namespace kivora {
namespace {

using test::FakeRest;
using test::WidgetFixture;

// Builds the settings page through the router on a state whose learning progress is given as JSON,
// then checks rows, markers and the open section. The progress goes in before the page is built;
// routed() sets the navigation, asks the router for the view and returns the SettingsPage inside
// it. Each call builds a new page, so a test that changes the section calls routed() again and
// works on the new pointer. Choices that are saved show up as PATCH requests on the fake server.
class LearningSettings {
 public:
  // The width picks the layout: 1280 gives the desktop page, 420 the phone's.
  explicit LearningSettings(const char* progress, QSize size = QSize(1280, 800))
      : f(WidgetFixture::Options{.state = {.texts = true, .apiBase = rest.apiBase()}, .size = size}) {
    setProgress(progress);
  }
  void setProgress(const char* progress) {
    f.root.state->desktop().receiveAccountSettings(Json{{"learning", parseJson(QByteArray(progress))}}, false);
    f.root.notify();
  }
  SettingsPage* routed(const QString& tab) {
    f.root.state->navigation().open(QStringLiteral("settings"));
    // An empty tab leaves the section unchosen, which in the phone layout gives the index of rows.
    if (!tab.isEmpty()) f.root.state->navigation().openSettings(tab);
    QWidget* view = routePage(*f.root.state, QString(), f.window.get());
    f.show(view);
    // A page built into a window already on screen shows only when asked.
    view->show();
    // An earlier page may still lie in the same window; raising puts the new one on top.
    view->raise();
    // Null when the routed view holds no settings page, so callers assert on it first.
    return view->findChild<SettingsPage*>();
  }
  int saves() const { return rest.count("PATCH", QStringLiteral("/users/@me/settings")); }
  // The learning part of the latest body, or a null value when no request has been sent.
  Json lastSaved() const {
    const std::vector<Json> bodies = rest.bodies("PATCH", QStringLiteral("/users/@me/settings"));
    return bodies.empty() ? Json() : field(bodies.back(), "learning");
  }
  bool settled() const { return !f.root.state->desktop().savingLearning(); }

  FakeRest rest;
  WidgetFixture f;
};

// A row is wrapped by its marker, so the marker is the row's direct parent. Null both for an
// unknown id and for a row without a marker.
LearningTarget* markerOf(SettingsPage* page, const char* id) {
  SettingsNavRow* row = page->rowFor(QString::fromLatin1(id));
  return row ? qobject_cast<LearningTarget*>(row->parentWidget()) : nullptr;
}

// The cursor counts from 0 in the profile's list of steps; 1 is the appearance step for this
// profile.
constexpr const char* kAtAppearance = R"({"profile":"amigos","invited":true,"active":true,"cursor":1})";

TEST(LearningGuidanceSettings, TheCurrentStepsSectionEntryIsRingedAndNoOther) {
  LearningSettings s(kAtAppearance);
  // Opened on another section, because showing the appearance section would complete the step and
  // take the ring away.
  SettingsPage* page = s.routed(QStringLiteral("myAccount"));
  ASSERT_NE(page, nullptr);
  LearningTarget* appearance = markerOf(page, "appearance");
  ASSERT_NE(appearance, nullptr) << "every section entry is inside its learning marker";
  EXPECT_EQ(appearance->target(), "settings:appearance");
  EXPECT_TRUE(appearance->ringed());
  EXPECT_NE(page->findChild<LearningRing*>(QStringLiteral("learning-ring-settings:appearance")), nullptr);
  LearningTarget* privacy = markerOf(page, "privacy");
  ASSERT_NE(privacy, nullptr);
  EXPECT_FALSE(privacy->ringed());
  EXPECT_EQ(s.saves(), 0) << "the account section completes no appearance step";
}

TEST(LearningGuidanceSettings, OpeningTheStepsSectionCompletesItOnce) {
  LearningSettings s(kAtAppearance);
  SettingsPage* page = s.routed(QStringLiteral("myAccount"));
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->rowFor(QStringLiteral("appearance")), Qt::LeftButton);
  s.f.root.notify();
  // The router builds the page again on its new tab.
  page = s.routed(QStringLiteral("appearance"));
  ASSERT_NE(page, nullptr);
  auto* observed = page->panel() ? qobject_cast<LearningObserved*>(page->panel()) : nullptr;
  ASSERT_NE(observed, nullptr) << "the open section is watched by the guide";
  EXPECT_EQ(observed->page(), "settings");
  EXPECT_EQ(observed->section(), "appearance");
  // The observation is saved on a frame and not while the page is built, so the wait drives a
  // frame on each try until the request has arrived and finished.
  ASSERT_TRUE(test::waitUntil([&] {
    s.f.root.frame();
    return s.saves() == 1 && s.settled();
  }));
  const Json done = field(s.lastSaved(), "done");
  ASSERT_TRUE(done.is_array());
  // Done steps are stored as a prefix and the step's id, here basic and appearance; the entry is
  // searched for, so others may stand beside it.
  EXPECT_NE(std::find(done.begin(), done.end(), Json("basic:appearance")), done.end());
  s.f.root.frame();
  s.f.settle();
  EXPECT_EQ(s.saves(), 1) << "the same observation is saved once";
  EXPECT_FALSE(markerOf(page, "appearance")->ringed()) << "a done step rings nothing";
}

TEST(LearningGuidanceSettings, TheLearnSectionHoldsThePreferencesAndTheWayToTheLearnPage) {
  // No profile yet, so pressing one is the first choice and is saved at once.
  LearningSettings s(R"({"profile":"","invited":true})");
  SettingsPage* page = s.routed(QStringLiteral("learn"));
  ASSERT_NE(page, nullptr);
  auto* preferences = page->findChild<LearningPreferences*>();
  ASSERT_NE(preferences, nullptr);
  LearningProfileButton* amigos = preferences->profileButton(QStringLiteral("amigos"));
  ASSERT_NE(amigos, nullptr);
  QTest::mouseClick(amigos, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return s.saves() == 1 && s.settled(); }));
  EXPECT_EQ(field(s.lastSaved(), "profile"), Json("amigos"));
  auto* open = page->findChild<KButton*>(QStringLiteral("settings-learn-open"));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->labelKey(), "learn");
  // With the keyboard focus on the button, Return has to act like a click.
  open->setFocus(Qt::TabFocusReason);
  QTest::keyClick(open, Qt::Key_Return);
  EXPECT_EQ(s.f.root.state->navigation().page(), "learn");
}

TEST(LearningGuidanceSettings, SimpleModeHidesTheAdvancedSectionsUntilTheSwitchIsPressed) {
  LearningSettings s(R"({"profile":"iniciante","invited":true,"simple":true})");
  SettingsPage* page = s.routed(QStringLiteral("myAccount"));
  ASSERT_NE(page, nullptr);
  auto* toggle = page->findChild<LearningAdvancedToggle*>();
  ASSERT_NE(toggle, nullptr) << "the switch stands above the list";
  ASSERT_NE(toggle->button(), nullptr);
  EXPECT_EQ(toggle->button()->labelKey(), "learnShowAdvanced");
  for (const char* id : {"streamer", "activity"}) {
    ASSERT_NE(page->rowFor(QString::fromLatin1(id)), nullptr) << id;
    // isHidden() tells whether the widget itself was hidden, whatever its parents do, so the row
    // and its marker are checked apart. A marker left in place could keep its space in the list.
    EXPECT_TRUE(page->rowFor(QString::fromLatin1(id))->isHidden()) << id;
    EXPECT_TRUE(markerOf(page, id)->isHidden()) << "the entry's marker leaves with it: " << id;
  }
  EXPECT_FALSE(page->rowFor(QStringLiteral("appearance"))->isHidden());
  QTest::mouseClick(toggle->button(), Qt::LeftButton);
  s.f.settle();
  EXPECT_TRUE(s.f.root.state->desktop().learningAdvanced());
  for (const char* id : {"streamer", "activity"}) {
    EXPECT_FALSE(page->rowFor(QString::fromLatin1(id))->isHidden()) << id;
    EXPECT_FALSE(markerOf(page, id)->isHidden()) << id;
  }
  // The button is asked for again and not kept from before the press, so the check holds even if
  // the switch replaces it.
  ASSERT_NE(toggle->button(), nullptr);
  EXPECT_EQ(toggle->button()->labelKey(), "learnHideAdvanced");
  EXPECT_EQ(s.saves(), 0) << "the choice is not saved";
}

TEST(LearningGuidanceSettings, WithoutSimpleModeThereIsNoSwitch) {
  LearningSettings s(R"({"profile":"amigos","invited":true,"simple":false})");
  SettingsPage* page = s.routed(QStringLiteral("myAccount"));
  ASSERT_NE(page, nullptr);
  auto* toggle = page->findChild<LearningAdvancedToggle*>();
  ASSERT_NE(toggle, nullptr);
  // The switch stays in the page as a hidden widget without a button, so code that finds it must
  // expect a null button().
  EXPECT_TRUE(toggle->isHidden());
  EXPECT_EQ(toggle->button(), nullptr);
  EXPECT_FALSE(page->rowFor(QStringLiteral("streamer"))->isHidden());
}

TEST(LearningGuidanceSettings, TheRunningStepsSectionStaysListedInSimpleMode) {
  // The list's filter is told the section the running step names.
  LearningSettings s(R"({"profile":"iniciante","invited":true,"simple":true,"active":true,"cursor":3})");
  SettingsPage* page = s.routed(QStringLiteral("myAccount"));
  ASSERT_NE(page, nullptr);
  // The filter takes the bare section id, without the settings: prefix that the markers' targets
  // have. Cursor 3 is the notifications step of this profile, and streamer, which the step does
  // not name, stays hidden.
  EXPECT_EQ(page->visibility().learning.target, "notifications");
  EXPECT_TRUE(page->rowFor(QStringLiteral("streamer"))->isHidden());
}

TEST(LearningGuidanceSettings, ThePhoneSettingsIndexHasTheSwitchAndMarkedRows) {
  LearningSettings s(R"({"profile":"iniciante","invited":true,"simple":true,"active":true,"cursor":1})",
                     QSize(420, 800));
  SettingsPage* page = s.routed(QString());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->phoneLayout());
  EXPECT_NE(page->findChild<LearningAdvancedToggle*>(), nullptr);
  LearningTarget* appearance = markerOf(page, "appearance");
  ASSERT_NE(appearance, nullptr);
  EXPECT_TRUE(appearance->ringed());
}

TEST(LearningGuidanceSettings, ThePhoneSidebarOpensWithTheInlineInvitation) {
  LearningSettings s("{}", QSize(420, 800));
  s.f.root.signInLocally(QStringLiteral("7"), Json{{"username", "nova"}, {"created_at", "2026-12-01T09:00:00Z"}});
  // Replaces the progress from the constructor with empty settings, so nothing marks the account
  // as invited already.
  s.f.root.state->desktop().receiveAccountSettings(Json::object(), false);
  s.f.root.state->navigation().open(QStringLiteral("home"));
  s.f.root.notify();
  StateShellNeighbours neighbours(*s.f.root.state);
  // The second argument, true, builds the phone's form of the sidebar, the one that begins with
  // the invitation.
  auto* sidebar = new ChannelSidebar(sidebarDeps(*s.f.root.state, neighbours), true, s.f.window.get());
  sidebar->setGeometry(0, 0, 420, 800);
  s.f.show(sidebar);
  auto* invitation = sidebar->findChild<LearningInvitation*>();
  ASSERT_NE(invitation, nullptr) << "the phone list begins with the invitation";
  ASSERT_TRUE(test::waitUntil([&] { return invitation->cardVisible(); }));
  EXPECT_TRUE(invitation->card()->isVisible());
  EXPECT_EQ(invitation->card()->parentWidget(), invitation) << "inline, not floating";
  // The inbox row of the phone list carries its marker.
  EXPECT_NE(sidebar->pageRow(QStringLiteral("inbox")), nullptr);
}

}  // namespace
}  // namespace kivora
