// The home area's feed and pulse sessions against a recording service: one
// request per language, the newest load wins, one impression per item,
// device-wide choices, the pulse's watched refresh on the fake clock, and
// answers that arrive after the account changed.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/home/home_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

Json feedWith(std::initializer_list<const char*> ids, int rotate = 8) {
  Json hero = Json::array();
  for (const char* id : ids) hero.push_back(Json{{"id", id}, {"title", std::string("Item ") + id}});
  return Json{{"rotate_seconds", rotate}, {"hero", hero}};
}

// A signed-in state whose service is a FakeRest.
class HomeScene {
 public:
  HomeScene() : h(withRest(rest)) { h.usePreferences(); }
  // With the whole start-up run first (the language manager among it), then
  // signed in.
  struct Started {};
  // Builds the state signed out, because here initialize() runs before the account signs in. The
  // test that changes the language starts this way.
  explicit HomeScene(Started) : h(withRest(rest, false)) {
    h.initialize();
    h.signIn();
  }

  KivoraState& s() { return *h.state; }
  HomeArea& home() { return h.state->home(); }
  int count(const char* method, const char* path) { return rest.count(method, QString::fromLatin1(path)); }
  // Waits for work that finishes on the event loop, such as a detached load or a request reaching
  // the service. The result is false if done has not come true within the limit, so callers assert
  // on it.
  bool settle(std::function<bool()> done) { return waitUntil(std::move(done), 5000); }
  // Timers of the state run on the fixture's fake clock.
  void advanceSeconds(qint64 s) { h.clock.advance(s * 1000); }
  // A pulse body whose refreshed_at lies msAgo before the fake clock's present, so its age follows
  // the test's clock and not the computer's. Milliseconds are kept in the text, or rounding could
  // move the moment at which it goes stale. The ttl is in seconds.
  Json pulseAt(qint64 msAgo, int ttl) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(h.clock.nowMs() - msAgo).toUTC();
    return Json{{"refreshed_at", at.toString(Qt::ISODateWithMs).toStdString()}, {"ttl", ttl}};
  }

  // Must stay above h: members are built in this order, and the fixture's options need the address
  // of a service that already exists. Destruction runs the other way, so the service outlives the
  // state that calls it.
  FakeRest rest;
  StateFixture h;

 private:
  // Static, since the constructors call it while h is not yet built; it may touch only what it is
  // given.
  static StateFixtureOptions withRest(FakeRest& rest, bool signedIn = true) {
    StateFixtureOptions o;
    o.apiBase = rest.apiBase();
    o.texts = true;
    o.signedIn = signedIn;
    return o;
  }
};

// ---- feed ---------------------------------------------------------------------------

TEST(HomeFeedSession, TwoLoadsInARowShareOneRequest) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/feed"), feedWith({"a", "b"}));
  HomeFeedSession& feed = scene.home().feedSession();
  // A new session counts as loading before anyone has asked, so an empty feed is not mistaken for
  // an answer.
  EXPECT_TRUE(feed.loading());
  QSignalSpy notified(&feed, &HomeFeedSession::notified);
  QCoro::Task<void> first = feed.load();
  QCoro::Task<void> second = feed.load();
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(scene.count("GET", "/home/feed"), 1);
  EXPECT_EQ(notified.count(), 1);
  EXPECT_FALSE(feed.loading());
  ASSERT_EQ(feed.items().size(), 2u);
  EXPECT_TRUE(scene.rest.requests().contains(QStringLiteral("GET /home/feed?locale=en")));
}

TEST(HomeFeedSession, ALanguageChangeSendsASecondRequestAndOnlyItsAnswerApplies) {
  HomeScene scene{HomeScene::Started{}};
  scene.rest.on("GET", QStringLiteral("/home/feed"), feedWith({"english"}));
  scene.rest.hold("GET", QStringLiteral("/home/feed"));
  HomeFeedSession& feed = scene.home().feedSession();
  detach(feed.load(), "test");
  // The first request must have reached the service before the language changes, or it might carry
  // pt as well and the two loads would not differ.
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/feed")) == 1; }));
  await(scene.s().chooseLanguage(QStringLiteral("pt")));
  detach(feed.load(), "test");
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/feed")) == 2; }));
  EXPECT_EQ(feed.generation(), 2);
  // Both answer the same body; the newest load is the one that applies, and
  // the superseded one changes nothing (not even the loading flag).
  scene.rest.on("GET", QStringLiteral("/home/feed"), feedWith({"portuguese"}));
  QSignalSpy notified(&feed, &HomeFeedSession::notified);
  EXPECT_EQ(scene.rest.release("GET", QStringLiteral("/home/feed")), 2);
  ASSERT_TRUE(scene.settle([&] { return !feed.loading(); }));
  EXPECT_EQ(notified.count(), 1);
  ASSERT_EQ(feed.items().size(), 1u);
  EXPECT_EQ(feed.items()[0].id(), QStringLiteral("portuguese"));
  const QStringList requests = scene.rest.requests();
  EXPECT_TRUE(requests.contains(QStringLiteral("GET /home/feed?locale=en")));
  EXPECT_TRUE(requests.contains(QStringLiteral("GET /home/feed?locale=pt")));
}

TEST(HomeFeedSession, AFailedLoadClearsTheFeed) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/feed"), feedWith({"a"}));
  HomeFeedSession& feed = scene.home().feedSession();
  await(feed.load());
  ASSERT_EQ(feed.items().size(), 1u);
  scene.rest.fail("GET", QStringLiteral("/home/feed"), 500, "server_error");
  // The await returns normally although the service answered 500: load() keeps the error to itself
  // and empties the feed, where the pulse session keeps its last value in the same case.
  await(feed.load());
  EXPECT_FALSE(feed.feed().has_value());
  EXPECT_TRUE(feed.items().empty());
  EXPECT_FALSE(feed.loading());
}

TEST(HomeFeedSession, SponsoredItemsNeverReachTheHero) {
  HomeScene scene;
  // Either mark is enough to leave an item out, the kind or the flag. items() is the filtered
  // view; feed() keeps the hero list as it came, all three items included.
  scene.rest.on("GET", QStringLiteral("/home/feed"),
                Json{{"hero", {{{"id", "a"}, {"title", "A"}, {"kind", "sponsored"}},
                               {{"id", "b"}, {"title", "B"}, {"sponsored", true}},
                               {{"id", "c"}, {"title", "C"}}}}});
  HomeFeedSession& feed = scene.home().feedSession();
  await(feed.load());
  ASSERT_EQ(feed.items().size(), 1u);
  EXPECT_EQ(feed.items()[0].id(), QStringLiteral("c"));
  EXPECT_EQ(feed.feed()->hero().size(), 3u);
}

TEST(HomeFeedSession, ImpressionsOncePerItemClicksAlwaysLocalItemsNever) {
  HomeScene scene;
  HomeFeedSession& feed = scene.home().feedSession();
  const HomeItem item = HomeItem::fromJson(Json{{"id", "a"}, {"title", "A"}});
  const HomeItem local = HomeItem::fromJson(Json{{"id", "local:live:1"}, {"title", "L"}, {"kind", "local"}});
  feed.event(item, QStringLiteral("impression"));
  feed.event(item, QStringLiteral("impression"));
  feed.event(item, QStringLiteral("click"));
  feed.event(item, QStringLiteral("click"));
  feed.event(local, QStringLiteral("impression"));
  feed.event(local, QStringLiteral("click"));
  // Six events make three requests: one impression, two clicks and none for the local item.
  // event() gives the caller nothing to await, hence the wait on the count.
  ASSERT_TRUE(scene.settle([&] { return scene.count("POST", "/home/feed/events") == 3; }));
  const std::vector<Json> bodies = scene.rest.bodies("POST", QStringLiteral("/home/feed/events"));
  int impressions = 0;
  for (const Json& b : bodies) {
    EXPECT_EQ(b["id"], "a");
    if (b["type"] == "impression") ++impressions;
  }
  EXPECT_EQ(impressions, 1);
  EXPECT_TRUE(feed.impressions().contains(QStringLiteral("a")));
}

TEST(HomeFeedSession, FailedEventsAreSwallowed) {
  HomeScene scene;
  scene.rest.fail("POST", QStringLiteral("/home/feed/events"), 500, "server_error");
  HomeFeedSession& feed = scene.home().feedSession();
  feed.event(HomeItem::fromJson(Json{{"id", "a"}, {"title", "A"}}), QStringLiteral("click"));
  ASSERT_TRUE(scene.settle([&] { return scene.count("POST", "/home/feed/events") == 1; }));
  EXPECT_EQ(feed.impressions().size(), 0);
}

TEST(HomeFeedSession, HideAndDataSaverAreDeviceWideChoices) {
  HomeScene scene;
  HomeFeedSession& feed = scene.home().feedSession();
  QSignalSpy notified(&feed, &HomeFeedSession::notified);
  await(feed.hide());
  EXPECT_TRUE(feed.hidden());
  // hide() stores a word where a time can also stand; the end of this test sets times under the
  // same key.
  EXPECT_EQ(scene.h.prefs().getString(QStringLiteral("home.hero.hiddenUntil")), QStringLiteral("forever"));
  await(feed.toggleDataSaver());
  EXPECT_TRUE(feed.dataSaver());
  EXPECT_EQ(notified.count(), 2);
  // Another account on this computer finds the same choices.
  scene.h.signIn(QStringLiteral("2"));
  HomeFeedSession& other = scene.home().feedSession();
  EXPECT_NE(&other, &feed);
  EXPECT_TRUE(other.hidden());
  EXPECT_TRUE(other.dataSaver());
  await(other.show());
  await(other.toggleDataSaver());
  EXPECT_FALSE(other.hidden());
  EXPECT_FALSE(other.dataSaver());
  // hidden() weighs the stored time against the fake clock when it is called: an hour ahead still
  // hides the hero, an hour behind does not, with no load needed in between.
  scene.h.prefs().setString(QStringLiteral("home.hero.hiddenUntil"),
                            scene.h.clock.now().addSecs(3600).toUTC().toString(Qt::ISODate));
  EXPECT_TRUE(other.hidden());
  scene.h.prefs().setString(QStringLiteral("home.hero.hiddenUntil"),
                            scene.h.clock.now().addSecs(-3600).toUTC().toString(Qt::ISODate));
  EXPECT_FALSE(other.hidden());
}

TEST(HomeFeedSession, WithoutAPreferenceStoreTheChoicesStillNotify) {
  FakeRest rest;
  StateFixtureOptions o;
  o.apiBase = rest.apiBase();
  StateFixture h(o);
  // With no store the choices cannot be kept, so after the three calls both read as their
  // defaults: toggling the data saver once still leaves it off.
  ASSERT_EQ(h.state->preferences(), nullptr);
  HomeFeedSession& feed = h.state->home().feedSession();
  QSignalSpy notified(&feed, &HomeFeedSession::notified);
  await(feed.hide());
  await(feed.toggleDataSaver());
  await(feed.show());
  EXPECT_EQ(notified.count(), 3);
  EXPECT_FALSE(feed.hidden());
  EXPECT_FALSE(feed.dataSaver());
}

TEST(HomeFeedSession, ASwitchOfAccountGivesAFreshSessionAndDropsTheOldAnswer) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/feed"), feedWith({"a"}));
  scene.rest.hold("GET", QStringLiteral("/home/feed"));
  // A QPointer, because the sign-in below may delete this session; a plain reference could dangle
  // by the time its answer arrives.
  QPointer<HomeFeedSession> first(&scene.home().feedSession());
  first->event(HomeItem::fromJson(Json{{"id", "a"}, {"title", "A"}}), QStringLiteral("impression"));
  detach(first->load(), "test");
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/feed")) == 1; }));
  scene.h.signIn(QStringLiteral("2"));
  HomeFeedSession& second = scene.home().feedSession();
  EXPECT_EQ(second.userId(), std::optional<QString>(QStringLiteral("2")));
  // The first account's impression of a does not count for the second, which may report the same
  // item again.
  EXPECT_TRUE(second.impressions().isEmpty());
  EXPECT_TRUE(second.loading());
  scene.rest.release("GET", QStringLiteral("/home/feed"));
  ASSERT_TRUE(scene.settle([&] { return scene.rest.count("GET", QStringLiteral("/home/feed")) == 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(second.feed().has_value());
  if (first) {
    EXPECT_FALSE(first->feed().has_value());
  }
}

TEST(HomeFeedSession, SignOutDropsTheFeedAndItsLateAnswer) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/feed"), feedWith({"a"}));
  HomeFeedSession& before = scene.home().feedSession();
  // Loads once without a hold, so that sign-out has a feed to drop besides the request still
  // waiting.
  await(before.load());
  ASSERT_EQ(before.items().size(), 1u);
  scene.rest.hold("GET", QStringLiteral("/home/feed"));
  QPointer<HomeFeedSession> held(&before);
  detach(before.load(), "test");
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/feed")) == 1; }));
  await(scene.s().logout(false));
  // before must not be used from here on, since sign-out may have deleted it; the area now hands
  // out a session with no user.
  HomeFeedSession& after = scene.home().feedSession();
  EXPECT_FALSE(after.userId().has_value());
  EXPECT_FALSE(after.feed().has_value());
  scene.rest.release("GET", QStringLiteral("/home/feed"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(after.feed().has_value());
}

// ---- pulse --------------------------------------------------------------------------

TEST(HomePulseSession, WatchersNeverGoBelowZeroAndTheLastOneStopsTheTimer) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 60));
  HomePulseSession& pulse = scene.home().pulseSession();
  pulse.watch();
  pulse.watch();
  EXPECT_EQ(pulse.watchers(), 2);
  // No pulse has arrived yet, so there is no ttl to go by and the period is 45 seconds.
  EXPECT_EQ(pulse.period(), 45);
  pulse.unwatch();
  EXPECT_TRUE(pulse.refreshing());
  pulse.unwatch();
  // One more than was watched. If the count fell to -1, the next watch() would only bring it back
  // to zero.
  pulse.unwatch();
  EXPECT_EQ(pulse.watchers(), 0);
  EXPECT_FALSE(pulse.refreshing());
  ASSERT_TRUE(scene.settle([&] { return !pulse.loading(); }));
  // One load for the two watches: the second joined the first.
  EXPECT_EQ(scene.count("GET", "/home/pulse"), 1);
}

TEST(HomePulseSession, ThePeriodIsFixedWhenTheTimerStarts) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 120));
  HomePulseSession& pulse = scene.home().pulseSession();
  pulse.watch();
  ASSERT_TRUE(scene.settle([&] { return pulse.pulse().has_value(); }));
  // The ttl of 120 is known by now, but the running timer keeps the 45 it started with: nothing is
  // sent at 44 seconds, and a second request follows at 45.
  EXPECT_EQ(pulse.period(), 45);
  scene.advanceSeconds(44);
  EXPECT_EQ(scene.count("GET", "/home/pulse"), 1);
  scene.advanceSeconds(1);
  ASSERT_TRUE(scene.settle([&] { return scene.count("GET", "/home/pulse") == 2; }));
  // A new watch restarts the timer with the pulse's ttl.
  pulse.watch();
  EXPECT_EQ(pulse.period(), 120);
}

TEST(HomePulseSession, TicksLoadNothingWhileTheWindowCannotBeSeen) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 15));
  bool shown = false;
  scene.home().setForegroundProbe([&] { return shown; });
  HomePulseSession& pulse = scene.home().pulseSession();
  // This first watch loads even though the probe says the window is hidden; it is the ticks that
  // the probe holds back.
  pulse.watch();
  ASSERT_TRUE(scene.settle([&] { return pulse.pulse().has_value(); }));
  // Twenty periods make 900 seconds, far past the ttl of 15, so it is the probe and not a fresh
  // pulse that prevents the loads. The timer itself keeps running, and the next tick after shown
  // turns true sends the request.
  for (int i = 0; i < 20; ++i) scene.advanceSeconds(45);
  QCoreApplication::processEvents();
  EXPECT_EQ(scene.count("GET", "/home/pulse"), 1);
  EXPECT_TRUE(pulse.refreshing());
  shown = true;
  scene.advanceSeconds(45);
  ASSERT_TRUE(scene.settle([&] { return scene.count("GET", "/home/pulse") == 2; }));
}

TEST(HomePulseSession, APulseIsStaleOneSecondAfterItsTtl) {
  HomeScene scene;
  HomePulseSession& pulse = scene.home().pulseSession();
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 30));
  await(pulse.load());
  EXPECT_FALSE(pulse._stale());
  // An age of exactly the ttl, 30 seconds, still counts as fresh, so the watch below loads
  // nothing; at 31 seconds the pulse is stale. Nobody is watching while the clock moves, so no
  // tick can send the second request and it must come from watch() itself.
  scene.h.clock.setNow(scene.h.clock.nowMs() + 30'000);
  EXPECT_FALSE(pulse._stale());
  pulse.watch();
  pulse.unwatch();
  EXPECT_EQ(scene.count("GET", "/home/pulse"), 1);
  scene.h.clock.setNow(scene.h.clock.nowMs() + 1'000);
  EXPECT_TRUE(pulse._stale());
  pulse.watch();
  ASSERT_TRUE(scene.settle([&] { return scene.count("GET", "/home/pulse") == 2; }));
  pulse.unwatch();
}

TEST(HomePulseSession, APulseWithoutATimeIsAlwaysStale) {
  HomeScene scene;
  // Only refreshed_at is left out. Without it the age is unknown, and even a ttl of 300 cannot
  // make the pulse fresh right after loading.
  scene.rest.on("GET", QStringLiteral("/home/pulse"), Json{{"ttl", 300}});
  HomePulseSession& pulse = scene.home().pulseSession();
  await(pulse.load());
  ASSERT_TRUE(pulse.pulse().has_value());
  EXPECT_TRUE(pulse._stale());
}

TEST(HomePulseSession, AFailureKeepsThePulseAndStillSignalsOnce) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 30));
  HomePulseSession& pulse = scene.home().pulseSession();
  await(pulse.load());
  ASSERT_TRUE(pulse.pulse().has_value());
  scene.rest.fail("GET", QStringLiteral("/home/pulse"), 503, "unavailable");
  QSignalSpy notified(&pulse, &HomePulseSession::notified);
  QCoro::Task<void> a = pulse.load();
  QCoro::Task<void> b = pulse.load();
  await(std::move(a));
  await(std::move(b));
  // The second call joined the first, so one failed request gives one signal, and neither await
  // throws. The total of 2 below is the good load plus this one.
  EXPECT_EQ(notified.count(), 1);
  EXPECT_TRUE(pulse.pulse().has_value());
  EXPECT_FALSE(pulse.loading());
  EXPECT_EQ(scene.count("GET", "/home/pulse"), 2);
}

TEST(HomePulseSession, AnAnswerAfterTheUserLeftIsDroppedButStillSignals) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 30));
  scene.rest.hold("GET", QStringLiteral("/home/pulse"));
  HomePulseSession& pulse = scene.home().pulseSession();
  QSignalSpy notified(&pulse, &HomePulseSession::notified);
  detach(pulse.load(), "test");
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/pulse")) == 1; }));
  // The moment of a sign-out when the session has ended and the areas have
  // not yet forgotten the account.
  scene.s().session().forgetAccount();
  scene.rest.release("GET", QStringLiteral("/home/pulse"));
  // forgetAccount() ended the account on the session alone, leaving this loader in place and not
  // yet stopped. That is why its load still clears the loading flag and signals, though the answer
  // itself is thrown away.
  ASSERT_TRUE(scene.settle([&] { return notified.count() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(notified.count(), 1);
  EXPECT_FALSE(pulse.pulse().has_value());
  EXPECT_FALSE(pulse.loading());
  // The next ask gives the account now signed in (nobody) a loader of its
  // own, and the old one is silenced.
  HomePulseSession& next = scene.home().pulseSession();
  EXPECT_NE(&next, &pulse);
  EXPECT_TRUE(pulse.stopped());
}

TEST(HomePulseSession, AnAnswerAfterASwitchOfAccountReachesNobody) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 30));
  scene.rest.hold("GET", QStringLiteral("/home/pulse"));
  QPointer<HomePulseSession> pulse(&scene.home().pulseSession());
  QSignalSpy notified(pulse.data(), &HomePulseSession::notified);
  pulse->watch();
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/pulse")) == 1; }));
  scene.h.signIn(QStringLiteral("2"));
  if (pulse) {
    EXPECT_TRUE(pulse->stopped());
  }
  scene.rest.release("GET", QStringLiteral("/home/pulse"));
  // The sign-in may have deleted the loader, so the null check has to come before loadInFlight().
  ASSERT_TRUE(scene.settle([&] { return !pulse || !pulse->loadInFlight(); }));
  // No signal here, unlike after forgetAccount(): the sign-in had already stopped or deleted this
  // loader when the answer came.
  EXPECT_EQ(notified.count(), 0);
  HomePulseSession& next = scene.home().pulseSession();
  EXPECT_EQ(next.userId(), std::optional<QString>(QStringLiteral("2")));
  EXPECT_FALSE(next.pulse().has_value());
}

TEST(HomePulseSession, StopSilencesALoadInFlight) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 30));
  scene.rest.hold("GET", QStringLiteral("/home/pulse"));
  HomePulseSession& pulse = scene.home().pulseSession();
  pulse.watch();
  ASSERT_TRUE(scene.settle([&] { return scene.rest.waiting("GET", QStringLiteral("/home/pulse")) == 1; }));
  QSignalSpy notified(&pulse, &HomePulseSession::notified);
  pulse.stop();
  EXPECT_EQ(pulse.watchers(), 0);
  EXPECT_FALSE(pulse.refreshing());
  scene.rest.release("GET", QStringLiteral("/home/pulse"));
  ASSERT_TRUE(scene.settle([&] { return !pulse.loadInFlight(); }));
  EXPECT_EQ(notified.count(), 0);
  // The account is unchanged, so the answer is still stored; stop() takes away the signal and the
  // timer, not the value.
  EXPECT_TRUE(pulse.pulse().has_value());
}

TEST(HomePulseSession, SignOutStopsThePulse) {
  HomeScene scene;
  scene.rest.on("GET", QStringLiteral("/home/pulse"), scene.pulseAt(0, 30));
  QPointer<HomePulseSession> pulse(&scene.home().pulseSession());
  pulse->watch();
  // A pulse must be in hand before the sign-out, or the empty one at the end would prove nothing.
  ASSERT_TRUE(scene.settle([&] { return pulse->pulse().has_value(); }));
  await(scene.s().logout(false));
  // Either outcome is allowed: the old session is gone, or it remains with its timer stopped.
  if (pulse) {
    EXPECT_TRUE(pulse->stopped());
    EXPECT_FALSE(pulse->refreshing());
  }
  HomePulseSession& after = scene.home().pulseSession();
  EXPECT_FALSE(after.userId().has_value());
  EXPECT_FALSE(after.pulse().has_value());
}

}  // namespace
}  // namespace kivora::test
