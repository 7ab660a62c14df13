// The page router: the route of every page name as a table, and the view it
// builds: the screen of the route when one exists, else the page's
// placeholder with its translated name, inside the learning observer (and
// for a server's pages the onboarding prompt), never nothing.
#include <QLabel>
#include <gtest/gtest.h>

#include "ui/voice/voice_page.h"

#include "ui/chat/chat_page.h"

#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/page_router.h"

namespace kivora::test {
namespace {

// An absent key gives a null QString, which equals an empty one: a row that leaves out "view"
// therefore expects an empty view. The contains check must come first, since operator[] on a const
// Json may not be given a missing key.
QString textAt(const Json& row, const char* key) {
  return row.contains(key) ? QString::fromStdString(row[key].get<std::string>()) : QString();
}

class PageRouterTable : public testing::TestWithParam<CaseRow> {};

TEST_P(PageRouterTable, RoutesTheName) {
  const Json& c = GetParam().row;
  // ASSERT ends the row here, so a row with this key is never routed.
  ASSERT_FALSE(c.contains("unreadable"));
  PageRouteInputs in;
  in.channelOpen = c.value("channelOpen", false);
  in.channelType = textAt(c, "channelType");
  in.linkedProfileId = textAt(c, "linkedProfileId");
  in.liveUser = textAt(c, "liveUser");
  in.liveClip = textAt(c, "liveClip");
  const PageRoute route = routeFor(textAt(c, "page"), in);
  // Page and view are compared for every row, so leaving them out means "expected empty". Mode,
  // onboarding and key are compared only when the row has them, so leaving those out means "not
  // checked".
  EXPECT_EQ(route.page, textAt(c, "page"));
  EXPECT_EQ(route.view, textAt(c, "view"));
  if (c.contains("mode")) {
    EXPECT_EQ(route.mode, textAt(c, "mode"));
  }
  if (c.contains("onboarding")) {
    EXPECT_EQ(route.onboarding, c["onboarding"].get<bool>());
  }
  if (c.contains("key")) {
    EXPECT_EQ(route.key, textAt(c, "key"));
  }
}

// The rows are loaded while the tests are being registered, before any test body runs, and rowName
// turns each into the test's name.
INSTANTIATE_TEST_SUITE_P(Cases, PageRouterTable, testing::ValuesIn(loadCases("ui", "page_router")), rowName);

// The inputs stay at their defaults, so the name is the only thing that changes from one call to
// the next. Three of the eight names must set the flag; a new page inside the prompt changes the
// count only if its name is added to this list.
TEST(PageRouter, OnlyTheServersPagesAreInsideTheOnboardingPrompt) {
  int inside = 0;
  for (const char* page : {"chat", "voice", "guildOverview", "home", "settings", "call", "explore", "nowhere"})
    if (routeFor(QString::fromLatin1(page), {}).onboarding) ++inside;
  EXPECT_EQ(inside, 3);
}

// The key of the linked profile comes from the state's linked user, through
// the inputs the shell reads: two profiles opened by link are two pages.
TEST(PageRouteInputs, TheLinkedProfilesKeyIsTheLinkedUsersId) {
  // The fake server comes before the fixture because the fixture needs its address when it is
  // built, and it is destroyed after the fixture for the same reason.
  FakeRest rest;
  StateFixture f({.signedIn = true, .apiBase = rest.apiBase()});
  // With no link opened yet the id is a null string, and the key spells that as "null" instead of
  // ending in a bare dash.
  EXPECT_EQ(pageRouteInputs(*f.state).linkedProfileId, QString());
  EXPECT_EQ(routeFor(QStringLiteral("linkedProfile"), pageRouteInputs(*f.state)).key,
            QStringLiteral("linked-profile-null"));
  // Both answers are in place before the first link is opened, as opening a link looks the name up
  // and takes the id from the reply.
  rest.on("GET", QStringLiteral("/profiles/by-username/ana"), Json{{"id", "42"}, {"username", "ana"}});
  rest.on("GET", QStringLiteral("/profiles/by-username/bia"), Json{{"id", "43"}, {"username", "bia"}});
  await(f.state->navigation().openProfileLink(QStringLiteral("ana")));
  ASSERT_EQ(f.state->navigation().page(), QStringLiteral("linkedProfile"));
  EXPECT_EQ(pageRouteInputs(*f.state).linkedProfileId, QStringLiteral("42"));
  EXPECT_EQ(routeFor(f.state->navigation().page(), pageRouteInputs(*f.state)).key, QStringLiteral("linked-profile-42"));
  // The second link is opened while the first profile is showing. The page name is the same for
  // both, so only the key, going from 42 to 43, tells the two apart.
  await(f.state->navigation().openProfileLink(QStringLiteral("bia")));
  EXPECT_EQ(routeFor(f.state->navigation().page(), pageRouteInputs(*f.state)).key, QStringLiteral("linked-profile-43"));
}

class PageRouterView : public testing::Test {
 protected:
  PageRouterView() : f(WidgetFixtureOptions{.state = {.signedIn = true, .guilds = true, .texts = true}}) {}
  // Builds the named page as a child of the fixture's window, which owns it, and shows it. The
  // widget returned is the outermost one, so the tests reach the page itself through findChild.
  QWidget* route(const char* page) {
    QWidget* v = routePage(*f.root.state, QString::fromLatin1(page), f.window.get());
    f.show(v);
    return v;
  }
  WidgetFixture f;
};

TEST_F(PageRouterView, AnUnbuiltPageIsItsPlaceholderInsideTheObserver) {
  QWidget* v = route("help");
  EXPECT_EQ(v->objectName(), QLatin1String(kLearningObservedName));
  EXPECT_EQ(v->property("page").toString(), QStringLiteral("help"));
  auto* stand = v->findChild<QLabel*>(QLatin1String(kPagePlaceholderName));
  ASSERT_NE(stand, nullptr);
  EXPECT_EQ(stand->text(), f.t("help"));
  // The check above would also pass if the translation merely gave the key back, so this one rules
  // that out.
  EXPECT_NE(stand->text(), QStringLiteral("help")) << "the name is translated";
  EXPECT_EQ(stand->property("routedView").toString(), QStringLiteral("HelpPage"));
  EXPECT_EQ(v->findChild<QWidget*>(QLatin1String(kOnboardingPromptName)), nullptr);
}

TEST_F(PageRouterView, AServersPageIsInsideTheOnboardingPromptToo) {
  QWidget* v = route("voice");
  // The page is then searched for from the prompt and not from the outer widget, which proves the
  // nesting and not just that both exist.
  QWidget* prompt = v->findChild<QWidget*>(QLatin1String(kOnboardingPromptName));
  ASSERT_NE(prompt, nullptr);
  EXPECT_NE(prompt->findChild<VoicePage*>(), nullptr) << "the voice page, inside the prompt";
}

TEST_F(PageRouterView, AnUnknownNameIsTheEmptyState) {
  QWidget* v = route("nowhere");
  EXPECT_EQ(v->objectName(), QLatin1String(kLearningObservedName));
  EXPECT_NE(v->findChild<EmptyState*>(), nullptr);
  // The empty state replaces the placeholder: a name with no route must not look like a known page
  // that has no screen yet.
  EXPECT_EQ(v->findChild<QLabel*>(QLatin1String(kPagePlaceholderName)), nullptr);
}

TEST_F(PageRouterView, NoNameRoutesTheStatesPageAGivenNameRoutesItself) {
  f.root.state->navigation().open(QStringLiteral("help"));
  // A null name makes routePage read the page from the navigation state, here "help". The call
  // below passes a name while the state is still on "help", so it shows that a given name wins
  // over the state.
  QWidget* own = routePage(*f.root.state, QString(), f.window.get());
  EXPECT_EQ(own->property("page").toString(), QStringLiteral("help"));
  QWidget* given = routePage(*f.root.state, QStringLiteral("chat"), f.window.get());
  EXPECT_EQ(given->property("page").toString(), QStringLiteral("chat"));
  // The scene has "c1" open: the chat page, not the friends page.
  auto* page = given->findChild<ChatPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->property("routedView").toString(), QStringLiteral("ChatPage"));
}

}  // namespace
}  // namespace kivora::test
