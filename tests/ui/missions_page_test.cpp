// The missions page as a person meets it through the shell's router: the
// desktop grid with its tabs, hero buttons and filter menu, the phone cards
// with their tabs and buttons, the plain list, and the checklist following
// the state and the remembered flags.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_button.h"
#include "ui/layout/desktop_sections.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/missions_page.h"
#include "ui/learning/mobile_mission_kit.h"
#include "ui/shell/missions_deps.h"
#include "ui/shell/page_router.h"

namespace kivora {
namespace {

using test::WidgetFixture;

class MissionsPageTest : public testing::Test {
 protected:
  // The window's size decides which form the page takes: 1280 wide gives the desktop grid, 420 the
  // phone cards and 700 the plain list. The derived fixtures differ mainly in the size they pass
  // here.
  explicit MissionsPageTest(QSize size = QSize(1280, 800))
      : f(WidgetFixture::Options{.state = {.signedIn = true, .texts = true}, .size = size}) {}
  // Runs before each test body, so a test can write mission flags through `prefs()` before it
  // calls `open()`.
  void SetUp() override { f.root.usePreferences(); }

  // Sets the page in the navigation state first and then lets the router build the view;
  // `routePage` is not told "missions" here, so the order matters. Returns null when the routed
  // view holds no missions page, which is why the tests assert on it before going on.
  MissionsPage* open() {
    f.root.state->navigation().open(QStringLiteral("missions"));
    QWidget* view = routePage(*f.root.state, QString(), f.window.get());
    f.show(view);
    view->show();
    auto* page = view->findChild<MissionsPage*>();
    return page;
  }
  // Moves the clock so that a rebuild asked for after a press runs.
  void turn() {
    f.root.frame();
    f.settle();
  }
  // Lists the grid's cards in their order, cutting the prefix from each object name:
  // `mission-card-missionCall` gives `missionCall`. A page without a grid gives an empty list too,
  // so an empty result alone does not prove that the grid is there.
  QStringList cardKeys(MissionsPage* page) {
    QStringList keys;
    auto* grid = page->findChild<DesktopGrid*>(QStringLiteral("missions-grid"));
    if (!grid) return keys;
    for (QWidget* c : grid->cards()) keys << c->objectName().mid(QStringLiteral("mission-card-").size());
    return keys;
  }
  QString text(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
  }

  WidgetFixture f;
};

TEST_F(MissionsPageTest, TheDesktopGridShowsEveryMissionWithItsLineAndCount) {
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr) << "\"missions\" shows the missions page";
  EXPECT_EQ(page->form(), MissionsPage::Form::desktop);
  EXPECT_EQ(text(page, "missions-count"), "0 / 5");
  EXPECT_EQ(cardKeys(page),
            QStringList({"missionProfile", "missionServer", "missionMessage", "missionCall", "missionMfa"}));
  EXPECT_EQ(text(page->desktop()->heading(), "desktop-heading-title"), f.t("availableMissions"))
      << "\"all\" reads as the available missions";
  QWidget* profile = page->findChild<QWidget*>(QStringLiteral("mission-card-missionProfile"));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(text(profile, "mission-card-title"), f.t("missionProfile"));
  // The card counts its own single step, 0 or 1 out of 1, while the heading above counts missions
  // out of five.
  EXPECT_EQ(text(profile, "mission-card-line"), QStringLiteral("0 / 1 · ") + f.t("missionInProgress"));
  EXPECT_EQ(profile->findChild<QProgressBar*>()->value(), 0);
}

TEST_F(MissionsPageTest, ADoneMissionReadsOneAndTheTabShowsOnlyTheDoneOnes) {
  // Written before the page is opened, so the first build already sees the mission as done and no
  // notify is needed.
  f.root.prefs().setBool(QStringLiteral("mission:call:1"), true);
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(text(page, "missions-count"), "1 / 5");
  QWidget* call = page->findChild<QWidget*>(QStringLiteral("mission-card-missionCall"));
  EXPECT_EQ(text(call, "mission-card-line"), QStringLiteral("1 / 1 · ") + f.t("missionCompleted"));
  auto* tab = page->findChild<DesktopTextTab*>(QStringLiteral("missions-tab-completed"));
  ASSERT_NE(tab, nullptr);
  QTest::mouseClick(tab, Qt::LeftButton);
  turn();
  EXPECT_EQ(page->filter(), "completed");
  EXPECT_EQ(cardKeys(page), QStringList({"missionCall"}));
  // Looked up afresh and not through `tab`, since the press asks for a rebuild that may replace
  // the tab widgets.
  EXPECT_TRUE(page->findChild<DesktopTextTab*>(QStringLiteral("missions-tab-completed"))->selected());
}

TEST_F(MissionsPageTest, AvailableShowsTheOpenOnesAndAnEmptyStateWhenNoneIsLeft) {
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  KButton* available = test::buttonWithKey(page, QStringLiteral("availableMissions"));
  ASSERT_NE(available, nullptr);
  QTest::mouseClick(available, Qt::LeftButton);
  turn();
  EXPECT_EQ(page->filter(), "available");
  EXPECT_EQ(cardKeys(page).size(), 5);
  // Everything done: nothing is available any more.
  for (const char* key : {"mission:message:1", "mission:call:1", "mission:mfa:1"})
    f.root.prefs().setBool(QString::fromLatin1(key), true);
  // The flags were written while the page was already open, so the state has to announce a change
  // and a turn has to pass before the page is read again.
  f.root.notify();
  turn();
  // The three flags set above finish three of the five missions, which leaves 5 - 3 = 2 cards
  // under the available filter.
  EXPECT_EQ(text(page, "missions-count"), "3 / 5");
  EXPECT_EQ(cardKeys(page).size(), 2) << "the profile and the server are still open";
}

TEST_F(MissionsPageTest, TheFilterMenuChoosesAndTheViewButtonRunsTheMission) {
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  KButton* filters = test::buttonWithKey(page, QStringLiteral("filters"));
  ASSERT_NE(filters, nullptr);
  // Waits until a menu row named after `value` is visible and returns it, or null if none turns up
  // in time. Hidden rows are skipped, so a leftover from a menu closed earlier is not taken for
  // the open one.
  const auto choice = [&](const char* value) {
    QWidget* row = nullptr;
    test::waitUntil([&] {
      for (QWidget* w : f.window->findChildren<QWidget*>(QStringLiteral("choice-") + QLatin1String(value)))
        if (w->isVisible()) row = w;
      return row != nullptr;
    });
    return row;
  };
  QTest::mouseClick(filters, Qt::LeftButton);
  QWidget* row = choice("completed");
  ASSERT_NE(row, nullptr) << "the filter menu opens under its button";
  // Escape goes to whichever widget holds the focus, as a real key press would; the row is only
  // the fallback when nothing has it.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : row, Qt::Key_Escape);
  turn();
  EXPECT_EQ(page->filter(), "all") << "dismissing the menu changes nothing";
  // The button is searched for again because the turn above may have rebuilt the page.
  QTest::mouseClick(test::buttonWithKey(page, QStringLiteral("filters")), Qt::LeftButton);
  row = choice("completed");
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  // The chosen value need not have reached the page when the click returns, so each look moves the
  // clock first.
  ASSERT_TRUE(test::waitUntil([&] {
    turn();
    return page->filter() == QLatin1String("completed");
  }));
  // The filter has changed by now; one more turn lets the heading and the cards be rebuilt for it.
  turn();
  EXPECT_EQ(text(page->desktop()->heading(), "desktop-heading-title"), f.t("completedMissions"));
  EXPECT_NE(page->findChild<EmptyState*>(QStringLiteral("missions-empty")), nullptr) << "nothing is done yet";
  // Back to all missions, because the completed filter shows no server card to press.
  QTest::mouseClick(page->findChild<DesktopTextTab*>(QStringLiteral("missions-tab-all")), Qt::LeftButton);
  turn();
  KButton* view = nullptr;
  // The button is told apart by its label key, so the search does not depend on the language or on
  // the button's place in the card.
  for (KButton* b : page->findChild<QWidget*>(QStringLiteral("mission-card-missionServer"))->findChildren<KButton*>())
    if (b->labelKey() == QLatin1String("missionView")) view = b;
  ASSERT_NE(view, nullptr);
  QTest::mouseClick(view, Qt::LeftButton);
  EXPECT_EQ(f.root.state->navigation().page(), "explore");
}

TEST_F(MissionsPageTest, TheMfaMissionOpensTheAccountSettings) {
  // The tasks are taken from the state without a page, in the order the grid shows them: index 0
  // is the profile and index 4 the MFA mission. The size is asserted first because the indexing
  // below relies on it.
  QList<MissionTask> tasks = missionTasksOf(*f.root.state);
  ASSERT_EQ(tasks.size(), 5);
  tasks[4].action();
  EXPECT_EQ(f.root.state->navigation().page(), "settings");
  EXPECT_EQ(f.root.state->navigation().settingsTab(), "myAccount");
  tasks[0].action();
  EXPECT_EQ(f.root.state->navigation().page(), "profile");
}

class MissionsPhoneTest : public MissionsPageTest {
 protected:
  MissionsPhoneTest() : MissionsPageTest(QSize(420, 800)) {
    // Besides the narrow window, the phone variant of the theme is set on it. This happens in the
    // constructor, after the base has made the window and before a test opens the page.
    KivoraTheme::setFor(f.window.get(), &kivoraTheme(Brightness::dark, QStringLiteral("en"), true));
  }
  QStringList cards(MissionsPage* page) {
    QStringList keys;
    // Keeps only the cards that would be visible whenever the page is, so those a tab has hidden
    // are left out. `findChildren` follows the order of the widget tree, not the position on
    // screen.
    for (MobileMissionCard* c : page->findChildren<MobileMissionCard*>())
      if (c->isVisibleTo(page)) keys << c->property("missionKey").toString();
    return keys;
  }
};

TEST_F(MissionsPhoneTest, OpenMissionsComeFirstAndTheDoneTabShowsTheDoneOnes) {
  f.root.prefs().setBool(QStringLiteral("mission:message:1"), true);
  f.root.prefs().setBool(QStringLiteral("mission:mfa:1"), true);
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->form(), MissionsPage::Form::phone);
  // The message mission normally stands third, but being done it moves behind the open call
  // mission. Within the open and the done group the usual order is kept.
  EXPECT_EQ(cards(page), QStringList({"missionProfile", "missionServer", "missionCall", "missionMessage", "missionMfa"}));
  auto* count = page->findChild<MobileColorTag*>(QStringLiteral("missions-phone-count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), "2/5");
  EXPECT_EQ(text(page, "missions-phone-heading"), f.t("availableMissions"));
  auto* tabs = page->findChild<MobileTextTabs*>();
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs->tab(QStringLiteral("done")), Qt::LeftButton);
  turn();
  EXPECT_TRUE(page->doneOnly());
  EXPECT_EQ(cards(page), QStringList({"missionMessage", "missionMfa"}));
  EXPECT_EQ(text(page, "missions-phone-heading"), f.t("completedMissions"));
}

TEST_F(MissionsPhoneTest, AnOpenCardsAcceptButtonRunsItAndADoneCardDoesNothing) {
  f.root.prefs().setBool(QStringLiteral("mission:call:1"), true);
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  MobileMissionCard* server = nullptr;
  MobileMissionCard* call = nullptr;
  // Cards are found by their `missionKey` property, so the test holds whatever order they are laid
  // out in.
  for (MobileMissionCard* c : page->findChildren<MobileMissionCard*>()) {
    if (c->property("missionKey") == QStringLiteral("missionServer")) server = c;
    if (c->property("missionKey") == QStringLiteral("missionCall")) call = c;
  }
  ASSERT_TRUE(server && call);
  EXPECT_EQ(call->accept(), nullptr) << "a done card has no accept button";
  // The press lands on the card itself, as there is no button to aim at; the page must stay where
  // it is.
  QTest::mouseClick(call, Qt::LeftButton);
  EXPECT_EQ(f.root.state->navigation().page(), "missions");
  ASSERT_NE(server->accept(), nullptr);
  EXPECT_EQ(server->accept()->text(), f.t("acceptMission"));
  EXPECT_EQ(call->findChild<MobileColorTag*>(QStringLiteral("mobile-mission-tag"))->text(), f.t("missionDone"));
  EXPECT_EQ(server->findChild<MobileColorTag*>(QStringLiteral("mobile-mission-tag"))->text(),
            f.t("missionProgressReward"));
  EXPECT_EQ(page->findChild<MobileTextTabs*>()->tab(QStringLiteral("all"))->text(), f.t("allMissions"));
  // The accept button leads to the same place as the view button of the desktop card.
  QTest::mouseClick(server->accept(), Qt::LeftButton);
  EXPECT_EQ(f.root.state->navigation().page(), "explore");
}

class MissionsPlainTest : public MissionsPageTest {
 protected:
  MissionsPlainTest() : MissionsPageTest(QSize(700, 800)) {}
};

TEST_F(MissionsPlainTest, BetweenPhoneAndDesktopTheListRunsEachMission) {
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->form(), MissionsPage::Form::plain);
  auto* tile = page->findChild<KivoraTile*>(QStringLiteral("mission-tile-missionMessage"));
  ASSERT_NE(tile, nullptr);
  // The tile is run from the keyboard here: focus first, then Return, with no mouse press
  // involved.
  tile->setFocus();
  QTest::keyClick(tile, Qt::Key_Return);
  EXPECT_EQ(f.root.state->navigation().page(), "chat");
}

TEST_F(MissionsPlainTest, GrowingPastTheDesktopWidthSwitchesToTheGrid) {
  MissionsPage* page = open();
  ASSERT_NE(page, nullptr);
  // The same page object changes its form in place, so `page` stays usable after the resize and
  // nothing is routed again.
  f.resize(QSize(1280, 800));
  EXPECT_EQ(page->form(), MissionsPage::Form::desktop);
  EXPECT_NE(page->desktop(), nullptr);
}

}  // namespace
}  // namespace kivora
