// The settings page: the sections its navigation lists for each kind of
// account, and, offscreen by mouse and keyboard, that the settings route
// reaches the registered games through its "activity" row, that the
// actions among the rows leave the open section alone, and that Escape and
// the close button leave the page.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <numeric>

#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/cases/case_table.h"
#include "support/fixtures/widget_fixture.h"
#include <QComboBox>
#include <QLineEdit>

#include "state/desktop/desktop_area.h"
#include "ui/games/registered_games.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/account_settings.h"
#include "ui/settings/appearance_settings.h"
#include "ui/settings/connection_settings.h"
#include "ui/settings/privacy_settings.h"
#include "ui/settings/session_settings.h"
#include "ui/settings/settings_small_panels.h"
#include "ui/settings/usage_settings.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_text_controller.h"
#include "ui/learning/learning_observed.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_sections.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Drives the settings route in a shown window and compares what it lists, opens and displays with
// the navigation state. Most tests put the account, stored settings and navigation in place first,
// then build the view with routePage, show it and look up the page or panel inside it. A click or
// key on the page changes the navigation state, and a test that wants to see the result builds the
// route again. Two suites run from tables, one shares a signed-in fixture, and the single tests at
// the end set up their own account or stored settings.
class SettingsNavigationTable : public testing::TestWithParam<CaseRow> {};

// Each row holds a "user" to sign in and the "groups" expected for it. A group is a pair: element
// 0 is the title key, element 1 the list of section ids.
TEST_P(SettingsNavigationTable, ListsTheSectionsTheAccountSees) {
  const Json& c = GetParam().row;
  // Starts signed out so that the account comes from the row alone.
  WidgetFixture h{{.state = {.signedIn = false, .texts = true}}};
  h.root.signInLocally(QStringLiteral("1"), c.at("user"));
  auto* page = new SettingsPage(settingsPageDeps(*h.root.state), h.window.get());
  h.show(page);
  // The groups are worked out here with the visibility the page itself holds, so the expected ids
  // can be compared both with the grouping and, further down, with the rows the page really built.
  const QList<SettingsGroup> groups = settingsNavigationGroups(
      [&](const QString& id) { return settingsVisible(id, page->visibility()); },
      h.root.state->session().user()->admin());
  // Must stop the test on a mismatch: the loop indexes the expected groups by the position in the
  // actual ones, so a surplus group would read past the end of the row's array.
  ASSERT_EQ(groups.size(), static_cast<qsizetype>(c.at("groups").size()));
  for (qsizetype g = 0; g < groups.size(); ++g) {
    const Json& expected = c.at("groups")[static_cast<size_t>(g)];
    EXPECT_EQ(groups[g].titleKey.toStdString(), expected[0].get<std::string>());
    QStringList ids;
    for (const Json& id : expected[1]) ids << QString::fromStdString(id.get<std::string>());
    // The lists compare by position, so a right set of sections in the wrong order fails too.
    EXPECT_EQ(groups[g].sections, ids) << groups[g].titleKey.toStdString();
    // Each listed section is a row of the page, titled in the language.
    for (const QString& id : std::as_const(ids)) {
      SettingsNavRow* row = page->rowFor(id);
      ASSERT_NE(row, nullptr) << id.toStdString();
      EXPECT_EQ(row->text(), h.root.state->t(id));
      // The check against t(id) alone would also pass if the lookup handed the id back unchanged;
      // this one catches an id without a text.
      EXPECT_NE(row->text(), id) << "the section has words in the language";
    }
  }
  // Catches rows outside the groups: with groups of 3 and 2 sections the page must hold 5 rows,
  // and a sixth fails here although each listed id was found. The typed zero keeps the sum in
  // qsizetype, as std::accumulate adds in the type of its start value.
  EXPECT_EQ(page->findChildren<SettingsNavRow*>().size(),
            std::accumulate(groups.begin(), groups.end(), qsizetype{0},
                            [](qsizetype n, const SettingsGroup& g) { return n + g.sections.size(); }));
}

// Makes one test per row of the case table, so a new kind of account needs a new row and no new
// code.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsNavigationTable, testing::ValuesIn(loadCases("ui", "settings_sections")),
                         rowName);

// googletest builds a new fixture object for each test, so no navigation history or stored setting
// carries over from one test to the next.
class SettingsPageTest : public testing::Test {
 protected:
  // The settings route as the shell builds it.
  QWidget* routed() {
    // Builds from the navigation state at the time of the call. After a later navigation, call
    // this again and fetch the page from the new view; a pointer from an earlier call still
    // describes the earlier one.
    QWidget* view = routePage(*h.root.state, QString(), h.window.get());
    // Shown before it is returned, since Qt gives keyboard focus only to visible widgets and
    // several tests check or set it.
    h.show(view);
    return view;
  }
  WidgetFixture h{{.state = {.signedIn = true, .texts = true}}};
};

TEST_F(SettingsPageTest, TheActivitySectionIsTheRegisteredGames) {
  h.root.state->navigation().openSettings(QStringLiteral("activity"));
  QWidget* view = routed();
  auto* page = view->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->openSection(), QStringLiteral("activity"));
  EXPECT_NE(page->findChild<RegisteredGames*>(), nullptr) << "the section's panel is the registered games";
  EXPECT_TRUE(page->rowFor(QStringLiteral("activity"))->isChecked());
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("settingsTitle"))->text(), h.t("activity"));
}

TEST_F(SettingsPageTest, APlainOpeningShowsMyAccountAndItsRowReachesTheGamesByMouse) {
  h.root.state->navigation().open(QStringLiteral("settings"));
  // The navigation names no section here, so the "myAccount" found below is the page's own default
  // and not a value that was passed in.
  ASSERT_TRUE(h.root.state->navigation().settingsTab().isEmpty());
  QWidget* view = routed();
  auto* page = view->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->openSection(), QStringLiteral("myAccount"));
  EXPECT_TRUE(page->rowFor(QStringLiteral("myAccount"))->isChecked());
  // No games panel exists before the click, which makes its presence in the second view a result
  // of the click.
  EXPECT_EQ(page->findChild<RegisteredGames*>(), nullptr);
  SettingsNavRow* activity = page->rowFor(QStringLiteral("activity"));
  ASSERT_NE(activity, nullptr);
  QTest::mouseClick(activity, Qt::LeftButton);
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("settings"));
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("activity"));
  // The click changed only the navigation state checked above; the panel for the new section is
  // looked up in a newly built view.
  QWidget* next = routed();
  EXPECT_NE(next->findChild<RegisteredGames*>(), nullptr);
}

TEST_F(SettingsPageTest, ARowTakesTheFocusAndOpensWithEnter) {
  // Opens on another section, so that "activity" after Enter can come only from the key.
  h.root.state->navigation().openSettings(QStringLiteral("voice"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  SettingsNavRow* activity = page->rowFor(QStringLiteral("activity"));
  activity->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(activity->hasFocus());
  QTest::keyClick(activity, Qt::Key_Return);
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("activity"));
  EXPECT_EQ(activity->accessibleName(), h.t("activity"));
}

TEST_F(SettingsPageTest, TheActionsAmongTheRowsLeaveTheOpenSection) {
  h.root.state->navigation().openSettings(QStringLiteral("activity"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  // "sendFeedback" has a row like the sections but is an action: selecting it must neither become
  // the settings tab nor take the check mark from the open row.
  page->select(QStringLiteral("sendFeedback"));
  h.settle();
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("activity"));
  EXPECT_FALSE(page->rowFor(QStringLiteral("sendFeedback"))->isChecked());
  EXPECT_TRUE(page->rowFor(QStringLiteral("activity"))->isChecked());
}

TEST_F(SettingsPageTest, EscapeAndTheCloseButtonGoBackWhereThePersonCameFrom) {
  // Gives the history a page to return to; both ways out are measured against it.
  h.root.state->navigation().open(QStringLiteral("friends"));
  h.root.state->navigation().openSettings(QStringLiteral("activity"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  // The focus may rest on the page itself or on a widget inside it; either lets the page see the
  // Escape key.
  EXPECT_TRUE(page->hasFocus() || page->isAncestorOf(QApplication::focusWidget()));
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("friends"));

  // Escape has already left the settings, so they are opened and built again for the second way
  // out.
  h.root.state->navigation().openSettings(QStringLiteral("activity"));
  page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->closeButton(), Qt::LeftButton);
  EXPECT_NE(h.root.state->navigation().page(), QStringLiteral("settings"));
}


TEST_F(SettingsPageTest, AKeyboardOnlyWalkSearchesChoosesAndLeaves) {
  h.root.state->navigation().open(QStringLiteral("friends"));
  h.root.state->navigation().openSettings(QStringLiteral("myAccount"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  QLineEdit* search = page->searchField();
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->placeholderText(), h.t("search"));
  search->setFocus(Qt::TabFocusReason);
  // Types the first four letters of the translated title in lower case: "Appearance" would give
  // "appe". The filter therefore has to match part of a title and ignore case.
  QTest::keyClicks(search, h.t("appearance").left(4).toLower());
  QStringList listed;
  for (SettingsNavRow* row : page->visibleRows()) listed << row->id();
  EXPECT_TRUE(listed.contains(QStringLiteral("appearance"))) << listed.join(',').toStdString();
  EXPECT_FALSE(listed.contains(QStringLiteral("voice")));
  // isVisibleTo asks whether the row would show if the page did, so it reports the filter's effect
  // and not the state of the window.
  EXPECT_FALSE(page->rowFor(QStringLiteral("myAccount"))->isVisibleTo(page)) << "the query hides the open row";
  EXPECT_NE(page->panel(), nullptr) << "its panel stays";
  // Down enters the list, Enter opens the row with the focus.
  QTest::keyClick(search, Qt::Key_Down);
  SettingsNavRow* first = page->visibleRows().first();
  EXPECT_TRUE(first->hasFocus());
  EXPECT_EQ(first->focusPolicy(), Qt::StrongFocus) << "the focused row is the list's one tab stop";
  // How many rows match depends on the texts, so the step to a second row is taken only when there
  // is one.
  if (page->visibleRows().size() > 1) {
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_TRUE(page->visibleRows()[1]->hasFocus());
    // Moves back to the first row, the one the Enter below is sent to.
    QTest::keyClick(page->visibleRows()[1], Qt::Key_Up);
  }
  QTest::keyClick(page->visibleRows().first(), Qt::Key_Return);
  EXPECT_EQ(h.root.state->navigation().settingsTab(), page->visibleRows().first()->id());
  // Escape from the search field leaves the page as the close button does.
  auto* next = routed()->findChild<SettingsPage*>();
  ASSERT_NE(next, nullptr);
  next->searchField()->setFocus();
  QTest::keyClick(next->searchField(), Qt::Key_Escape);
  // One Escape reaches "friends" although a section was chosen on the way: moving between sections
  // adds no stop of its own to the way back.
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("friends"));
}

TEST_F(SettingsPageTest, AQueryThatMatchesNothingLeavesOnlyTheSearch) {
  h.root.state->navigation().open(QStringLiteral("settings"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  page->setQuery(QStringLiteral("zzzz"));
  EXPECT_TRUE(page->visibleRows().isEmpty());
  page->setQuery(QString());
  // Clearing the query must bring back every row; comparing with all row widgets of the page shows
  // that none stays hidden.
  EXPECT_EQ(page->visibleRows().size(), page->findChildren<SettingsNavRow*>().size());
}

TEST_F(SettingsPageTest, ThePhoneLayoutListsRowsAndOpensASectionWithBack) {
  // Narrowed before the route is built, because the page is expected to come up in the phone
  // layout; the assertion on phoneLayout ends the test if 420 is not narrow enough.
  h.window->resize(420, 800);
  h.root.state->navigation().open(QStringLiteral("settings"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->phoneLayout());
  SettingsNavRow* devices = page->rowFor(QStringLiteral("sessions"));
  ASSERT_NE(devices, nullptr);
  // On a phone the row with the id "sessions" carries the text of "mobileDevices", so here the
  // title is not t(id) as it is in the table test above.
  EXPECT_EQ(devices->accessibleName(), h.t("mobileDevices")) << "a phone row is named by its own title";
  EXPECT_FALSE(devices->isCheckable());
  ASSERT_NE(page->rowFor(QStringLiteral("scanQr")), nullptr) << "phone-only rows";
  // Searches by the phone title, which shows that the filter looks at the words on the row and not
  // at its id.
  page->setQuery(h.t("mobileDevices").toLower());
  EXPECT_TRUE(devices->isVisibleTo(page));
  QTest::mouseClick(devices, Qt::LeftButton);
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("sessions"));
  auto* section = routed()->findChild<SettingsPage*>();
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->backButton(), nullptr);
  EXPECT_NE(section->findChild<SessionSettings*>(), nullptr);
  QTest::mouseClick(section->backButton(), Qt::LeftButton);
  // Back clears the section, and the empty tab is what brings up the list of rows in the next
  // view.
  EXPECT_TRUE(h.root.state->navigation().settingsTab().isEmpty());
  // Closing with no history and no channel opens the conversations on a phone.
  auto* index = routed()->findChild<SettingsPage*>();
  index->close();
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("chat"));
}

class SettingsContentTable : public testing::TestWithParam<const char*> {};

// The parameter is a section id. The checks common to all ids come first; then the branch for this
// id tests the type of its panel.
TEST_P(SettingsContentTable, EachSectionShowsItsPanel) {
  WidgetFixture h{{.state = {.signedIn = true, .texts = true}}};
  const QString id = QLatin1String(GetParam());
  h.root.state->navigation().openSettings(id);
  QWidget* view = routePage(*h.root.state, QString(), h.window.get());
  h.show(view);
  auto* page = view->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  QWidget* panel = page->panel();
  ASSERT_NE(panel, nullptr);
  // Each section is watched by the learning guide around it.
  auto* observed = qobject_cast<LearningObserved*>(panel);
  ASSERT_NE(observed, nullptr);
  EXPECT_EQ(observed->section(), id);
  // Steps inside the wrapper, as the type checks below are about the section's own widget.
  panel = observed->content();
  // Turns a pointer of whatever panel type into a bool for EXPECT_TRUE. Where a branch uses
  // qobject_cast, the content itself must be that type; where it uses findChild, the type must sit
  // deeper, since findChild searches descendants and never the widget it is called on.
  const auto has = [&](auto* found) { return found != nullptr; };
  if (id == QLatin1String("myAccount")) {
    EXPECT_TRUE(has(qobject_cast<AccountSettings*>(panel)));
  }
  if (id == QLatin1String("privacy")) {
    EXPECT_TRUE(has(panel->findChild<PrivacySettings*>()));
  }
  if (id == QLatin1String("usage")) {
    EXPECT_TRUE(has(qobject_cast<UsageSettings*>(panel)));
  }
  if (id == QLatin1String("connections")) {
    EXPECT_TRUE(has(qobject_cast<ConnectionSettings*>(panel)));
  }
  if (id == QLatin1String("sessions")) {
    EXPECT_TRUE(has(qobject_cast<SessionSettings*>(panel)));
  }
  if (id == QLatin1String("appearance")) {
    EXPECT_TRUE(has(panel->findChild<AppearanceSettings*>()));
  }
  if (id == QLatin1String("accessibility")) {
    EXPECT_TRUE(has(panel->findChild<AccessibilitySettings*>()));
  }
  if (id == QLatin1String("streamer")) {
    EXPECT_TRUE(has(panel->findChild<StreamerSettings*>()));
  }
  if (id == QLatin1String("language")) {
    EXPECT_TRUE(has(panel->findChild<LanguageSettings*>()));
  }
  if (id == QLatin1String("about")) {
    EXPECT_TRUE(has(panel->findChild<AboutSettings*>()));
  }
  if (id == QLatin1String("appInfo") || id == QLatin1String("clips")) {
    EXPECT_EQ(panel->objectName(), QStringLiteral("settings-empty")) << "an unregistered id shows the empty state";
  }
}

// Each id here has a branch in the test. One added without a branch would be checked for its
// wrapper and section id only, so extend both together.
INSTANTIATE_TEST_SUITE_P(Ids, SettingsContentTable,
                         testing::Values("myAccount", "privacy", "usage", "sessions", "connections", "appearance", "accessibility",
                                         "streamer", "language", "about", "appInfo", "clips"));

TEST_F(SettingsPageTest, TheLanguagePanelStartsOnAutomatic) {
  h.root.state->navigation().openSettings(QStringLiteral("language"));
  auto* panel = routed()->findChild<LanguageSettings*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->choice(), nullptr);
  // The test stores no language, so "auto" is what the panel shows for a missing choice.
  EXPECT_EQ(panel->choice()->selectedValue(), QStringLiteral("auto"));
  EXPECT_EQ(panel->choice()->combo()->itemText(0), h.t("automatic"));
  // Automatic at index 0 plus three languages; offering another language means raising this
  // number.
  EXPECT_EQ(panel->choice()->combo()->count(), 4);
}

TEST_F(SettingsPageTest, TheAboutPanelNamesTheVersionAndPlatform) {
  h.root.state->navigation().openSettings(QStringLiteral("about"));
  auto* panel = routed()->findChild<AboutSettings*>();
  ASSERT_NE(panel, nullptr);
  // Compares the whole line, so the literal version and platform have to follow when the panel
  // reports others. The escape is the middle dot between them.
  EXPECT_EQ(panel->versionLine(), h.t("version") + QStringLiteral(" 0.3.88+101 \u00B7 Linux"));
}

TEST(PrivacySettingsView, ATeenSeesTheProtectiveChoicesAndLockedCaps) {
  WidgetFixture h{{.state = {.signedIn = false, .texts = true}}};
  h.root.signInLocally(QStringLiteral("7"), Json{{"age_group", "teen"}});
  // Stores a value that a teen is not offered, to see how the panel treats a setting it cannot
  // show.
  h.root.state->desktop().setSettings(Json{{"dm_policy", "everyone"}});
  h.root.state->navigation().openSettings(QStringLiteral("privacy"));
  QWidget* view = routePage(*h.root.state, QString(), h.window.get());
  h.show(view);
  auto* panel = view->findChild<PrivacySettings*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->dmPolicy()->selectedValue(), QStringLiteral("friends")) << "a stale value shows the first offered";
  EXPECT_EQ(panel->dmPolicy()->combo()->count(), 2);
  EXPECT_EQ(panel->sensitiveFilter()->selectedValue(), QStringLiteral("blur_all"));
  EXPECT_FALSE(panel->sensitiveFilter()->combo()->isEnabled());
  EXPECT_FALSE(panel->emailDiscovery()->toggle()->value());
  EXPECT_FALSE(panel->emailDiscovery()->toggle()->isEnabled());
  ASSERT_NE(panel->spendingLimits(), nullptr);
  EXPECT_EQ(panel->spendingLimits()->saveButton(), nullptr) << "locked caps have no save button";
  EXPECT_EQ(panel->spendingLimits()->currencies(), (QStringList{"BRL", "USD", "EUR", "JPY"}));
  EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("privacy-teen-notice")), nullptr);
  // The panel displays "friends" while the store keeps "everyone": the fallback is for display,
  // and building the panel must not save it.
  EXPECT_EQ(h.root.state->desktop().setting(QStringLiteral("dm_policy")), Json("everyone")) << "nothing was written";
}

TEST(PrivacySettingsView, AnAdultSeesTheFilterTheConversationApplies) {
  WidgetFixture h{{.state = {.signedIn = false, .texts = true}}};
  // The account has no age_group at all and still gets the adult choices.
  h.root.signInLocally(QStringLiteral("8"), Json::object());
  // With no stored settings, the filter and message policy read below are the defaults.
  h.root.state->desktop().setSettings(Json::object());
  h.root.state->navigation().openSettings(QStringLiteral("privacy"));
  QWidget* view = routePage(*h.root.state, QString(), h.window.get());
  h.show(view);
  auto* panel = view->findChild<PrivacySettings*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->sensitiveFilter()->selectedValue(), QStringLiteral("blur_strangers"));
  EXPECT_TRUE(panel->sensitiveFilter()->combo()->isEnabled());
  EXPECT_EQ(panel->dmPolicy()->selectedValue(), QStringLiteral("everyone"));
  ASSERT_NE(panel->spendingLimits()->saveButton(), nullptr);
  EXPECT_EQ(panel->spendingLimits()->controller(QStringLiteral("BRL"))->text(), QStringLiteral("500.00"));
  // Yen has no smaller unit in use, so its amount is written without decimals, while the BRL field
  // shows two.
  EXPECT_EQ(panel->spendingLimits()->controller(QStringLiteral("JPY"))->text(), QStringLiteral("1500000"));
}

TEST(AppearanceSettingsView, CardsShareTheWidthWithinTheirBounds) {
  EXPECT_EQ(themeCardWidth(500), 156);
  EXPECT_EQ(themeCardWidth(316), 100);
  // Here the lower bound decides: two cards of 88 take 176 of the 200 before any gap, and a third
  // would need 264, hence the wrapping.
  EXPECT_EQ(themeCardWidth(200), 88) << "narrow: 88 wide, wrapping";
}

TEST(AppearanceSettingsView, NoStoredThemeSelectsDarkAndCompactFollowsTheLayout) {
  WidgetFixture h{{.state = {.signedIn = true, .texts = true}}};
  // Clears the stored settings before the route is built, so both the theme and the compact switch
  // have to fall back.
  h.root.state->desktop().setSettings(Json::object());
  h.root.state->navigation().openSettings(QStringLiteral("appearance"));
  QWidget* view = routePage(*h.root.state, QString(), h.window.get());
  h.show(view);
  auto* panel = view->findChild<AppearanceSettings*>();
  ASSERT_NE(panel, nullptr);
  QStringList selected;
  for (ThemeCard* card : panel->cards())
    if (card->selected()) selected << card->theme();
  // Collects every selected card, so the comparison also fails if a second card is selected beside
  // the dark one.
  EXPECT_EQ(selected, QStringList{QStringLiteral("dark")});
  EXPECT_TRUE(panel->compact()->toggle()->value()) << "unset: on in the desktop layout";
}

}  // namespace
}  // namespace kivora::test
