// The directory in the signed-in window: the router shows its page for
// "explore" and the shell's sidebar column shows the directory's sidebar,
// whose entries open the directory again and the missions.
#include <QTest>
#include <gtest/gtest.h>

#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/discovery/desktop_discovery_sidebar.h"
#include "ui/discovery/discovery_page.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/root_view.h"

using namespace kivora;
using namespace kivora::test;

namespace discovery_shell_test {
namespace {

// Runs the whole window against a fake server: sign in, go to "explore", then leave and come back
// through the sidebar. An empty directory is enough, since only the presence of the page and its
// request are checked.
TEST(DiscoveryPage, TheSignedInWindowShowsThePageAndItsSidebarOnExplore) {
  FakeRest rest;
  rest.on("GET", QStringLiteral("/discovery/guilds"), Json{{"guilds", Json::array()}});
  StateFixture root({.signedIn = false, .apiBase = rest.apiBase()});
  root.initialize();
  root.signIn();
  auto app = std::make_unique<KivoraApp>(*root.state);
  app->resize(1280, 800);
  app->show();
  // Stops the opening animation, so the test does not depend on how long it plays.
  app->opening()->setPlaying(false);
  // Handling events can queue work on the fake clock, and flushing the clock can post new events,
  // so the two alternate for ten rounds. The clock is never advanced.
  const auto settle = [&] {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      root.clock.flush();
    }
  };
  settle();
  root.state->navigation().open(QStringLiteral("explore"));
  settle();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        return app->findChild<DiscoveryPage*>() != nullptr;
      },
      5000));
  auto* sidebar = app->findChild<DesktopDiscoverySidebar*>();
  ASSERT_NE(sidebar, nullptr);
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_TRUE(sidebar->serversEntry()->selected());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rest.count("GET", QStringLiteral("/discovery/guilds")) >= 1; }, 5000));
  // Leaves the directory first; otherwise the page would already be "explore" and the sidebar
  // entry would prove nothing.
  root.state->navigation().open(QStringLiteral("home"));
  settle();
  sidebar->serversEntry()->activate();
  settle();
  EXPECT_EQ(root.state->navigation().page(), u"explore");
}

}  // namespace
}  // namespace discovery_shell_test
