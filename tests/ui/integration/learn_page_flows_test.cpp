// The learn page against the development service's wiki: the index, a
// guide opened and an in-wiki link followed, "back" during a load, the
// stored copy offline, and the path's guide step.
#include <gtest/gtest.h>

#include <QTest>

#include "data/wiki/learning_wiki.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/learn_page.h"
#include "ui/learning/learning_observed.h"
#include "ui/learning/wiki_article_view.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/shell/page_router.h"

namespace kivora {
namespace {

using test::DevServiceProcess;
using test::FakeRest;
using test::WidgetFixture;
using test::await;

// Drives a LearnPage over real HTTP from a service process, while the account's own REST calls go
// to a separate FakeRest, so wiki faults and settings writes are steered and counted apart. SetUp
// seeds the learning settings and selects the learn destination; a test then calls open(), waits
// with settledLoad() and clicks tiles or calls the page's methods. What the page shows is read
// after the wait, since index and article arrive asynchronously. The route test at the end stands
// outside the fixture and gets its page from the router.
class LearnPageFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.started()) << svc.error().toStdString();
    svc.clearFaults();
    f.root.usePreferences();
    // The path must be active before the page is built: the guide step test expects
    // "iniciante:guide", whose first half is the profile given here.
    f.root.state->desktop().receiveAccountSettings(
        Json{{"learning", {{"profile", "iniciante"}, {"invited", true}, {"active", true}, {"cursor", 6}}}}, false);
    f.root.state->navigation().open(QStringLiteral("learn"));
  }
  // Runs also when a fatal assertion ended the test early, so a fault rule does not outlast the
  // test that set it.
  void TearDown() override { svc.clearFaults(); }

  // Dependencies come from the state as in the program, then the wiki address is swapped for the
  // service's. Without the swap the page would ask the tests' default wiki, a closed port, as the
  // route test shows.
  LearnPage* open() {
    LearningDeps deps = learningDeps(*f.root.state);
    deps.site = WikiSite::fromBase(svc.baseUrl());
    page = new LearnPage(deps);
    f.show(page);
    return page;
  }
  // Watches loading() alone, so a load that ended in an error also counts as settled; check
  // article() or error() afterwards. Calling it straight after a click works because the page
  // raises loading() within the click, which the "back" test asserts.
  bool settledLoad() const { return test::waitUntil([this] { return page && !page->loading(); }); }
  KivoraTile* tile(const QString& name) const { return page->findChild<KivoraTile*>(name); }

  DevServiceProcess svc;
  FakeRest rest;
  // Has to stay below rest: members are built in declaration order and this initializer asks rest
  // for its address. On destruction the widgets go first, while both servers still exist.
  WidgetFixture f{WidgetFixture::Options{.state = {.texts = true, .apiBase = rest.apiBase()}, .size = QSize(1280, 900)}};
  // Null until open() runs. settledLoad() copes with that, but tile() dereferences it at once.
  LearnPage* page = nullptr;
};

TEST_F(LearnPageFlows, ShowsTheGuidesOpensOneAndFollowsAnInWikiLink) {
  open();
  ASSERT_TRUE(settledLoad());
  ASSERT_TRUE(page->index().has_value());
  EXPECT_FALSE(page->error().has_value());
  ASSERT_NE(tile(QStringLiteral("learn-guide-trilha-amigos")), nullptr);
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("learnVideosHeading")), nullptr);
  EXPECT_NE(tile(QStringLiteral("learn-video-trilha-amigos")), nullptr);
  EXPECT_EQ(tile(QStringLiteral("learn-video-trilha-criador")), nullptr) << "a video for the app only is not listed";
  QTest::mouseClick(tile(QStringLiteral("learn-guide-trilha-amigos")), Qt::LeftButton);
  ASSERT_TRUE(settledLoad());
  ASSERT_TRUE(page->article().has_value());
  EXPECT_EQ(page->openSlug().value_or(QString()), "trilha-amigos");
  const QString shown = page->articleView()->shownMarkdown();
  // An in-wiki link is kept as a bare slug, the same form that followLink() is given below.
  EXPECT_TRUE(shown.contains(QStringLiteral("[the first steps](primeiros-passos)"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("example.invalid"))) << "an outside link is only its label";
  EXPECT_TRUE(shown.contains(QStringLiteral("like this one, show"))) << "its label stays";
  EXPECT_TRUE(shown.contains(QStringLiteral("/midia/kivora/"))) << "the cover is the content-addressed file";
  // The cover has its own wait because the article counts as loaded before its pictures need to be
  // there.
  EXPECT_TRUE(test::waitUntil([&] { return page->articleView()->loadedImages() == 1; }))
      << "the wiki's cover is fetched and shown";
  page->followLink(QUrl(QStringLiteral("primeiros-passos")));
  ASSERT_TRUE(settledLoad());
  EXPECT_EQ(page->openSlug().value_or(QString()), "primeiros-passos");
  // The path ends in a real guide's slug, so a check of the path alone would open trilha-amigos.
  // The slug staying at primeiros-passos shows that the host counts too.
  page->followLink(QUrl(QStringLiteral("https://exemplo.invalid/kivora/trilha-amigos")));
  ASSERT_TRUE(settledLoad());
  EXPECT_EQ(page->openSlug().value_or(QString()), "primeiros-passos") << "a link off the wiki is not followed";
}

TEST_F(LearnPageFlows, BackDuringALoadShowsTheIndexAndDropsTheLateArticle) {
  open();
  ASSERT_TRUE(settledLoad());
  svc.setFaults(Json{{"http", Json::array({{{"path_prefix", "/kivora/trilha-amigos.json"}, {"delay_head_ms", 400}}})}});
  QTest::mouseClick(tile(QStringLiteral("learn-guide-trilha-amigos")), Qt::LeftButton);
  EXPECT_TRUE(page->loading());
  page->back();
  EXPECT_FALSE(page->loading());
  // The condition is never true, so this is a plain 700 ms pause with the event loop running. It
  // outlasts the 400 ms delay, so the held article has time to come in before the checks.
  test::waitUntil([] { return false; }, 700);
  EXPECT_FALSE(page->article().has_value()) << "the article that came late is not shown";
  EXPECT_FALSE(page->loading());
  EXPECT_FALSE(page->error().has_value());
}

TEST_F(LearnPageFlows, AGuideOpensOfflineFromItsStoredCopy) {
  open();
  ASSERT_TRUE(settledLoad());
  QTest::mouseClick(tile(QStringLiteral("learn-guide-trilha-amigos")), Qt::LeftButton);
  ASSERT_TRUE(settledLoad());
  page->back();
  // The prefix takes in every guide of the wiki, so the second click can get its article from
  // nowhere but the copy stored by the first.
  svc.setFaults(Json{{"http", Json::array({{{"path_prefix", "/kivora/"}, {"status", 503}, {"times", -1}}})}});
  QTest::mouseClick(tile(QStringLiteral("learn-guide-trilha-amigos")), Qt::LeftButton);
  ASSERT_TRUE(settledLoad());
  EXPECT_TRUE(page->article().has_value());
  EXPECT_TRUE(page->offline());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("learnOffline"))->isVisible());
  svc.clearFaults();
  // Reloads the guide already open; a good answer has to lower the offline flag and hide its
  // notice again.
  await(page->load(QStringLiteral("trilha-amigos")));
  EXPECT_FALSE(page->offline());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("learnOffline"))->isVisible());
}

TEST_F(LearnPageFlows, ThePathsGuideOpenCompletesTheGuideStep) {
  open();
  ASSERT_TRUE(settledLoad());
  EXPECT_FALSE(page->guideOpen());
  QTest::mouseClick(tile(QStringLiteral("learn-guide-trilha-iniciante")), Qt::LeftButton);
  ASSERT_TRUE(settledLoad());
  EXPECT_TRUE(page->guideOpen());
  EXPECT_TRUE(page->observer()->guideOpen());
  f.root.frame();
  // Waits for exactly one write: a second PATCH arriving between two looks would make this time
  // out instead of pass.
  ASSERT_TRUE(test::waitUntil([&] { return rest.count("PATCH", QStringLiteral("/users/@me/settings")) == 1; }));
  const std::vector<Json> bodies = rest.bodies("PATCH", QStringLiteral("/users/@me/settings"));
  EXPECT_EQ(field(bodies.back(), "learning")["done"], Json::array({"iniciante:guide"}));
}

TEST_F(LearnPageFlows, AnUnknownGuideShowsTheWikiUnavailableText) {
  open();
  ASSERT_TRUE(settledLoad());
  await(page->load(QStringLiteral("nao-existe")));
  // The error is a text key, not the sentence shown. An unknown slug and an unreachable wiki give
  // the same key.
  EXPECT_EQ(page->error().value_or(QString()), "learnWikiUnavailable");
  EXPECT_FALSE(page->article().has_value()) << "the view stays";
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("learnError"))->isVisible());
}

TEST(LearnPageRoute, TheRouterBuildsTheLearnPageInsideTheObserver) {
  FakeRest rest;
  WidgetFixture f(WidgetFixture::Options{.state = {.texts = true, .apiBase = rest.apiBase()}});
  f.root.state->navigation().open(QStringLiteral("learn"));
  // The router returns the observer as the outer widget, so the page has to be searched for among
  // its children.
  QWidget* v = routePage(*f.root.state, QStringLiteral("learn"), f.window.get());
  f.show(v);
  EXPECT_EQ(v->objectName(), QLatin1String(kLearningObservedName));
  auto* page = v->findChild<LearnPage*>();
  ASSERT_NE(page, nullptr);
  // The tests' wiki is a closed port: the page says so.
  ASSERT_TRUE(test::waitUntil([&] { return !page->loading(); }));
  EXPECT_EQ(page->error().value_or(QString()), "learnWikiUnavailable");
  // The preferences stay usable although the index could not be loaded.
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("LearningPreferences"))->isVisible());
}

}  // namespace
}  // namespace kivora
