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
#include "ui/games/registered_games.h"
#include "ui/kit/k_icon.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_sections.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

class SettingsNavigationTable : public testing::TestWithParam<CaseRow> {};

TEST_P(SettingsNavigationTable, ListsTheSectionsTheAccountSees) {
  const Json& c = GetParam().row;
  WidgetFixture h{{.state = {.signedIn = false, .texts = true}}};
  h.root.signInLocally(QStringLiteral("1"), c.at("user"));
  auto* page = new SettingsPage(settingsPageDeps(*h.root.state), h.window.get());
  h.show(page);
  const QList<SettingsGroup> groups =
      settingsNavigationGroups(h.root.state->session().guardianLocked(), h.root.state->session().user()->admin());
  ASSERT_EQ(groups.size(), static_cast<qsizetype>(c.at("groups").size()));
  for (qsizetype g = 0; g < groups.size(); ++g) {
    const Json& expected = c.at("groups")[static_cast<size_t>(g)];
    EXPECT_EQ(groups[g].titleKey.toStdString(), expected[0].get<std::string>());
    QStringList ids;
    for (const Json& id : expected[1]) ids << QString::fromStdString(id.get<std::string>());
    EXPECT_EQ(groups[g].sections, ids) << groups[g].titleKey.toStdString();
    // Each listed section is a row of the page, titled in the language.
    for (const QString& id : std::as_const(ids)) {
      SettingsNavRow* row = page->rowFor(id);
      ASSERT_NE(row, nullptr) << id.toStdString();
      EXPECT_EQ(row->text(), h.root.state->t(id));
      EXPECT_NE(row->text(), id) << "the section has words in the language";
    }
  }
  EXPECT_EQ(page->findChildren<SettingsNavRow*>().size(),
            std::accumulate(groups.begin(), groups.end(), qsizetype{0},
                            [](qsizetype n, const SettingsGroup& g) { return n + g.sections.size(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsNavigationTable, testing::ValuesIn(loadCases("ui", "settings_sections")),
                         rowName);

class SettingsPageTest : public testing::Test {
 protected:
  // The settings route as the shell builds it.
  QWidget* routed() {
    QWidget* view = routePage(*h.root.state, QString(), h.window.get());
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
  ASSERT_TRUE(h.root.state->navigation().settingsTab().isEmpty());
  QWidget* view = routed();
  auto* page = view->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->openSection(), QStringLiteral("myAccount"));
  EXPECT_TRUE(page->rowFor(QStringLiteral("myAccount"))->isChecked());
  EXPECT_EQ(page->findChild<RegisteredGames*>(), nullptr);
  SettingsNavRow* activity = page->rowFor(QStringLiteral("activity"));
  ASSERT_NE(activity, nullptr);
  QTest::mouseClick(activity, Qt::LeftButton);
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("settings"));
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("activity"));
  QWidget* next = routed();
  EXPECT_NE(next->findChild<RegisteredGames*>(), nullptr);
}

TEST_F(SettingsPageTest, ARowTakesTheFocusAndOpensWithEnter) {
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
  page->select(QStringLiteral("sendFeedback"));
  h.settle();
  EXPECT_EQ(h.root.state->navigation().settingsTab(), QStringLiteral("activity"));
  EXPECT_FALSE(page->rowFor(QStringLiteral("sendFeedback"))->isChecked());
  EXPECT_TRUE(page->rowFor(QStringLiteral("activity"))->isChecked());
}

TEST_F(SettingsPageTest, EscapeAndTheCloseButtonGoBackWhereThePersonCameFrom) {
  h.root.state->navigation().open(QStringLiteral("friends"));
  h.root.state->navigation().openSettings(QStringLiteral("activity"));
  auto* page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->hasFocus() || page->isAncestorOf(QApplication::focusWidget()));
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("friends"));

  h.root.state->navigation().openSettings(QStringLiteral("activity"));
  page = routed()->findChild<SettingsPage*>();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->closeButton(), Qt::LeftButton);
  EXPECT_NE(h.root.state->navigation().page(), QStringLiteral("settings"));
}

}  // namespace
}  // namespace kivora::test
