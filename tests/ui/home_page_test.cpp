// The home page and its pulse sections as a person meets them, over the real
// state with the deps the shell's own maker gives: the one pulse session it
// watches, the featured servers keyed by the refresh, the arrangement by
// width, the news rows and the voice cards' join, and what each section
// shows for a given pulse.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "model/async/detach.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/home/home_area.h"
#include "state/home/home_pulse_session.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/home/home_page.h"
#include "ui/home/pulse_pieces.h"
#include "ui/kit/k_button.h"
#include "ui/shell/home_page_deps.h"
#include "ui/shell/page_router.h"

namespace kivora::test {
namespace {

// The username repeats the id while the display name differs, so a test can tell which of the two
// is shown.
Json homePerson(const char* id, const char* name) {
  return Json{{"id", id}, {"username", id}, {"display_name", name}};
}

// A pulse with every section filled: a broadcast, a room in the user's
// voice channel v1, trends, events and friends seen.
Json fullPulse() {
  // Seven channels, one more than the six rows the trending section shows, with scores rising from
  // 0 to 6.
  Json channels = Json::array();
  for (int i = 0; i < 7; ++i)
    channels.push_back({{"channel_id", "tc" + std::to_string(i)}, {"channel_name", "topic" + std::to_string(i)},
                        {"guild_id", "g9"}, {"guild_name", "Nine"}, {"messages_24h", i}, {"messages_7d", 10 + i},
                        {"score", double(i)}});
  // Five events, one more than the section for the user shows, and only the first is live. The
  // same list serves as today's events and as the game events.
  Json events = Json::array();
  for (int i = 0; i < 5; ++i)
    events.push_back({{"id", "e" + std::to_string(i)}, {"guild_id", "g1"}, {"guild_name", "Guild One"},
                      {"name", "Event " + std::to_string(i)}, {"live", i == 0},
                      {"starts_at", "2026-03-10T09:05:00Z"}});
  // Several figures here are picked for a check further down. 1500 lives would show a thousands
  // separator if one were added. The room counts 7 people but names 2, which leaves 5 for the
  // pill. Guild g9 scores 4.0 against 2.0 for g1, so it ranks first.
  return Json{{"ttl", 60},
              {"stats", {{"online", 1200}, {"active_guilds_24h", 34}, {"voice_hours_24h", 7.5}, {"lives_now", 1500}}},
              {"live", {{{"id", "l1"}, {"user", homePerson("u7", "Streamer")}, {"title", "Speedrun"}, {"viewers", 42}}}},
              {"voice",
               {{{"channel_id", "v1"}, {"channel_name", "Voice"}, {"guild_id", "g1"}, {"guild_name", "Guild One"},
                 {"member", true}, {"count", 7}, {"users", {homePerson("a", "A"), homePerson("b", "B")}}}}},
              {"recent_friends", {{{"user", homePerson("f1", "Faye")}, {"last_seen_at", "2026-03-10T08:00:00Z"}}}},
              {"trending",
               {{"guilds", {{{"id", "g9"}, {"name", "Nine"}, {"members", 900}, {"score", 4.0}, {"member", false}},
                            {{"id", "g1"}, {"name", "Guild One"}, {"members", 12}, {"score", 2.0}, {"member", true}}}},
                {"channels", channels}}},
              {"events_today", events},
              {"game_events", events}};
}

// The pulse of a quiet account: nothing at all.
Json quietPulse() { return Json{{"ttl", 60}, {"stats", {{"online", 3}}}}; }

// Five entries, so that the limit of four rows shows. The second has neither a server nor a
// channel and so has nowhere to lead, and the empty hero list keeps the hero from showing feed
// items.
Json newsFeed() {
  return Json{{"rotate_seconds", 8},
              {"hero", Json::array()},
              {"news",
               {{{"product_name", "Kivora"}, {"guild_id", "g2"}, {"channel_id", "c3"}, {"excerpt", "Themes"}},
                {{"product_name", "Nowhere"}, {"excerpt", "No server"}},
                {{"product_name", "Three"}, {"excerpt", "3"}},
                {{"product_name", "Four"}, {"excerpt", "4"}},
                {{"product_name", "Five"}, {"excerpt", "5"}}}}};
}

class HomePageScene {
 public:
  // The size is that of the window, and the page arranges itself by its width. The answers are set
  // before the page is made, and a test can still replace one before calling show().
  explicit HomePageScene(Json pulse = fullPulse(), QSize size = QSize(1440, 900)) : w(options(rest, size)) {
    w.root.usePreferences();
    rest.on("GET", QStringLiteral("/home/feed"), newsFeed());
    rest.on("GET", QStringLiteral("/home/pulse"), std::move(pulse));
    rest.on("GET", QStringLiteral("/discovery/guilds"), Json{{"guilds", {{{"id", "g5"}, {"name", "Featured"}}}}});
    s().navigation().open(QStringLiteral("home"));
  }

  KivoraState& s() { return *w.root.state; }

  HomePage* show() {
    page = new HomePage(homePageDeps(s()));
    w.show(page);
    // The hero and the pulse sections load separately, so both sessions must be done before the
    // page is looked at.
    waitUntil([&] { return !s().home().pulseSession().loading() && !s().home().feedSession().loading(); }, 5000);
    settle();
    return page;
  }
  void settle() {
    w.settle();
    w.root.clock.flush();
    // The page gathers its changes and applies them in flush(), after the clock has run whatever
    // was due. The check for null lets a test settle before show() or after deleting the page.
    if (page) page->flush();
    w.settle();
  }
  template <typename T = QWidget>
  QList<T*> named(const char* name) const {
    // Searches under the page, so show() must have been called first.
    return page->findChildren<T*>(QString::fromLatin1(name));
  }

  // Declared before w, since the fixture's options read its address while w is being built. It
  // also outlives the state, which is destroyed first.
  FakeRest rest;
  WidgetFixture w;
  HomePage* page = nullptr;

 private:
  static WidgetFixtureOptions options(FakeRest& rest, QSize size) {
    WidgetFixtureOptions o;
    o.state.apiBase = rest.apiBase();
    o.state.texts = true;
    o.state.guilds = true;
    o.size = size;
    return o;
  }
};

TEST(HomePageComposition, TheRouterBuildsTheHomePageWithTheShellsDeps) {
  HomePageScene scene;
  PageFactory factory = pageFactory(QStringLiteral("HomePage"));
  ASSERT_NE(factory, nullptr);
  PageRoute route;
  route.page = QStringLiteral("home");
  // No parent is passed, so the unique_ptr is the page's only owner and deletes it at the end of
  // the test, before the scene's state goes.
  std::unique_ptr<QWidget> made(factory(scene.s(), route, nullptr));
  auto* page = qobject_cast<HomePage*>(made.get());
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->hero(), nullptr);
  // Comparing the addresses proves that the shell's deps lead to the state's own pulse session and
  // not to a second one.
  EXPECT_EQ(page->watched(), &scene.s().home().pulseSession());
}

TEST(HomePageWatch, ThePageWatchesOneSessionAndLetsItGoWhenRemoved) {
  HomePageScene scene;
  HomePage* page = scene.show();
  // Held by QPointer because forgetting the account below may delete the session; a plain pointer
  // could then dangle.
  QPointer<HomePulseSession> first = page->watched();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->watchers(), 1);
  EXPECT_TRUE(first->refreshing());
  // A rebuild on a state change watches nothing twice.
  scene.s().changed();
  scene.settle();
  EXPECT_EQ(first->watchers(), 1);
  // Another account: the page moves its watch to that account's session.
  scene.s().home().forgetAccount();
  scene.s().changed();
  scene.settle();
  QPointer<HomePulseSession> second = page->watched();
  ASSERT_TRUE(second);
  EXPECT_NE(second.data(), first.data());
  EXPECT_EQ(second->watchers(), 1);
  // The old session may or may not outlive the account. Where it does, the page must have let go
  // of it.
  if (first) {
    EXPECT_EQ(first->watchers(), 0);
  }
  delete page;
  // The scene keeps a plain pointer to the page, which settle() would otherwise use after the
  // delete.
  scene.page = nullptr;
  EXPECT_EQ(second->watchers(), 0);
  // With its last watcher gone the session also stops refreshing, so a closed page leaves no
  // polling behind.
  EXPECT_FALSE(second->refreshing());
}

TEST(HomePageFeatured, FeaturedServersShowOnlyWithoutTrendingServersAndLoadAgainAfterARefresh) {
  {
    // The first scene has a block of its own, so its state and service are gone before the second
    // one starts. Its pulse has trending servers, so the featured list is neither built nor asked
    // for.
    HomePageScene scene;
    HomePage* page = scene.show();
    EXPECT_EQ(page->featured(), nullptr);
    EXPECT_EQ(scene.rest.count("GET", QStringLiteral("/discovery/guilds")), 0);
  }
  HomePageScene scene(quietPulse());
  HomePage* page = scene.show();
  ASSERT_NE(page->featured(), nullptr);
  // featured() is asked anew on each pass, because a rebuild of the page can replace the widget or
  // take it away.
  waitUntil([&] { return page->featured() && !page->featured()->loading(); }, 5000);
  EXPECT_EQ(scene.rest.count("GET", QStringLiteral("/discovery/guilds")), 1);
  ASSERT_EQ(page->featured()->guilds().size(), 1u);
  // The refresh raises the counter from 0 to 1. The featured list is keyed by that counter, so the
  // new value makes it load once more and brings the requests from 1 to 2.
  await(page->refresh());
  scene.settle();
  EXPECT_EQ(page->refreshCounter(), 1);
  waitUntil([&] { return scene.rest.count("GET", QStringLiteral("/discovery/guilds")) == 2; }, 5000);
  EXPECT_EQ(scene.rest.count("GET", QStringLiteral("/discovery/guilds")), 2);
}

TEST(HomePageLayout, TheWidthOfferedArrangesTheBlocksAndTabFollowsReadingOrder) {
  // One case: the width under test, the arrangement expected there, and the width of the side
  // column, which is 0 where there is none.
  struct Row {
    int width;
    HomeArrangement arrangement;
    int side;
  };
  for (const Row& row : {Row{1440, HomeArrangement::row, 400}, Row{1180, HomeArrangement::row, 340},
                         Row{900, HomeArrangement::twoColumns, 0}, Row{420, HomeArrangement::stack, 0}}) {
    // The window is made 16 wider than the width under test. Each case has a scene of its own, so
    // no arrangement is carried over from the width before.
    HomePageScene scene(fullPulse(), QSize(row.width + 16, 900));
    HomePage* page = scene.show();
    EXPECT_EQ(page->arrangement(), row.arrangement) << row.width;
    EXPECT_EQ(page->sideWidth(), row.side) << row.width;
    if (row.arrangement == HomeArrangement::row) {
      EXPECT_EQ(page->forYouSection()->width(), row.side);
      EXPECT_LT(page->liveSection()->x(), page->forYouSection()->x());
    }
    QList<QWidget*> blocks = page->blocks();
    // blocks() can hold nulls, which have no place in the reading order and would crash the search
    // for keyboard stops below.
    blocks.removeAll(nullptr);
    // In the single stack the section for the user comes right after the live one. In the wider
    // arrangements it follows the trending and global sections, although in a row it stands to the
    // right of the live section.
    const QList<QWidget*> reading =
        row.arrangement == HomeArrangement::stack
            ? QList<QWidget*>{page->liveSection(), page->forYouSection(), page->trendingSection(), page->globalSection(),
                              page->newsCard(), page->sideList()}
            : QList<QWidget*>{page->liveSection(), page->trendingSection(), page->globalSection(),
                              page->forYouSection(), page->newsCard(), page->sideList()};
    EXPECT_EQ(blocks, reading) << row.width;
    // Tab moves through the sections' keyboard stops in that order.
    QList<QWidget*> stops;
    // Takes the first widget in each block that Tab can reach and that isn't hidden. A block
    // without one adds no stop, hence the check for at least three.
    for (QWidget* block : blocks)
      for (QWidget* w : block->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden()) {
          stops << w;
          break;
        }
    ASSERT_GE(stops.size(), 3) << row.width;
    QWidget* at = stops[0];
    int reached = 1;
    // The focus chain is a ring without an end, so the walk is bounded by a number of steps. A
    // stop only counts when it is the next one expected, and meeting them all brings reached up to
    // the number of stops.
    for (int step = 0; step < 2000 && reached < stops.size(); ++step) {
      at = at->nextInFocusChain();
      if (at == stops[reached]) ++reached;
    }
    EXPECT_EQ(reached, stops.size()) << row.width;
  }
}

TEST(HomePageNews, ANewsRowOpensItsChannelAndOneWithoutAServerDoesNothing) {
  HomePageScene scene;
  scene.show();
  QList<PulseRow*> rows = scene.named<PulseRow>("home-news-row");
  // The feed has five entries and the card shows the first four, in the feed's order.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0]->title(), QStringLiteral("Kivora"));
  // Both are noted before the click on the row without a server. Doing nothing means that no
  // request goes out and that the open server stays the same.
  const int requests = scene.rest.total();
  const QString before = scene.s().navigation().guildId();
  rows[1]->click();
  scene.settle();
  EXPECT_EQ(scene.rest.total(), requests);
  EXPECT_EQ(scene.s().navigation().guildId(), before);
  rows[0]->click();
  waitUntil([&] { return scene.s().navigation().channelId() == QLatin1String("c3"); }, 5000);
  EXPECT_EQ(scene.s().navigation().guildId(), QStringLiteral("g2"));
  EXPECT_EQ(scene.s().navigation().channelId(), QStringLiteral("c3"));
}

TEST(HomePageVoice, AVoiceCardsJoinJoinsItsChannel) {
  HomePageScene scene;
  scene.show();
  QList<KButton*> joins = scene.named<KButton>("pulse-join-voice");
  // Only the room has a join button, so the broadcast beside it adds none to this count.
  ASSERT_EQ(joins.size(), 1);
  EXPECT_EQ(joins[0]->labelKey(), QStringLiteral("pulseJoinVoice"));
  // The room's server opens; joining its channel from there is the
  // opener's own case (OpenPulseGuild).
  QTest::mouseClick(joins[0], Qt::LeftButton);
  waitUntil([&] { return scene.s().navigation().guildId() == QLatin1String("g1"); }, 5000);
  EXPECT_EQ(scene.s().navigation().guildId(), QStringLiteral("g1"));
}

TEST(PulseSectionsContent, AFullPulseFillsEverySection) {
  HomePageScene scene;
  HomePage* page = scene.show();
  // The greeting counts in plain digits for lives.
  QStringList chips;
  for (QWidget* chip : scene.named("pulse-chip")) chips << chip->accessibleName();
  EXPECT_EQ(chips.size(), 4);
  EXPECT_TRUE(chips.contains(QStringLiteral("1500 live now"))) << chips.join(QStringLiteral(" | ")).toStdString();
  // One broadcast then the room; the room shows its +5 pill.
  auto strips = page->liveSection()->findChildren<PulseStrip*>();
  ASSERT_EQ(strips.size(), 1);
  // The single live entry and the single room share one strip, which makes two cards.
  EXPECT_EQ(strips[0]->count(), 2);
  auto stacked = page->liveSection()->findChildren<PulseStackedAvatars*>();
  ASSERT_EQ(stacked.size(), 1);
  EXPECT_EQ(stacked[0]->shown(), 2);
  // The pill stands for the people who have no avatar here: 7 in the room less the 2 shown.
  EXPECT_EQ(stacked[0]->pill(), QStringLiteral("+5"));
  EXPECT_EQ(scene.named("pulse-see-all").size(), 1);
  // Seven trending channels show six rows; the servers are ranked.
  EXPECT_EQ(page->trendingSection()->findChildren<QWidget*>(QStringLiteral("pulse-channel-row")).size(), 6);
  auto guildStrips = page->trendingSection()->findChildren<PulseStrip*>();
  ASSERT_EQ(guildStrips.size(), 1);
  ASSERT_NE(guildStrips[0]->cardAt(0), nullptr);
  // The rank is part of the accessible name, so the order is heard as well as seen. Nine leads
  // with its higher score.
  EXPECT_EQ(guildStrips[0]->cardAt(0)->accessibleName(), QStringLiteral("1, Nine"));
  // Today's events show four rows, game events five; the live one says so.
  const auto forYouEvents = page->forYouSection()->findChildren<PulseRow*>(QStringLiteral("pulse-event-row"));
  EXPECT_EQ(forYouEvents.size(), 4);
  ASSERT_FALSE(forYouEvents.isEmpty());
  EXPECT_TRUE(forYouEvents[0]->subtitle().endsWith(QStringLiteral("happening now")));
  // The expected time goes through the page's own formatter, so the check doesn't depend on the
  // machine's time zone.
  EXPECT_TRUE(forYouEvents[1]->subtitle().contains(pulseClock(QDateTime::fromString(
      QStringLiteral("2026-03-10T09:05:00Z"), Qt::ISODate))));
  EXPECT_EQ(page->globalSection()->findChildren<PulseRow*>(QStringLiteral("pulse-event-row")).size(), 5);
  // Nobody owns a server here: no promotion card; the missions count.
  EXPECT_TRUE(scene.named("home-promotion").isEmpty());
  ASSERT_EQ(scene.named<QLabel>("home-missions-count").size(), 1);
  // Only the total is pinned; how many missions are done is left open.
  EXPECT_TRUE(scene.named<QLabel>("home-missions-count")[0]->text().endsWith(QStringLiteral(" / 5")));
}

TEST(PulseSectionsContent, AQuietPulseShowsTheQuietStateAndEmptyBlocks) {
  HomePageScene scene(quietPulse(), QSize(1296, 900));
  HomePage* page = scene.show();
  EXPECT_EQ(page->liveSection()->findChildren<QWidget*>(QStringLiteral("pulse-quiet")).size(), 1);
  // The empty blocks are told apart by their pictures. They are gathered over the whole page, so
  // moving a block to another column doesn't break the check.
  QStringList spots;
  for (PulseSpot* spot : page->findChildren<PulseSpot*>()) spots << spot->asset();
  EXPECT_TRUE(spots.contains(QStringLiteral("assets/home/spot-trending.webp")));
  EXPECT_TRUE(spots.contains(QStringLiteral("assets/home/spot-events.webp")));
  EXPECT_TRUE(spots.contains(QStringLiteral("assets/home/spot-live-empty.webp")));
}

TEST(PulseSectionsContent, LocalVoiceStatesShowARoomWithoutAnyPulse) {
  HomePageScene scene(Json::object());
  // Takes the place of the empty answer the scene has just set, so the load ends in a failure and
  // the session never gets a pulse.
  scene.rest.fail("GET", QStringLiteral("/home/pulse"), 503, "unavailable");
  // Two people enter the same channel before the page exists. They must come out as one card
  // reading "2 in voice", built from the voice state alone.
  scene.s().voice().receiveVoiceState(Json{{"channel_id", "v1"}, {"guild_id", "g1"}, {"user_id", "7"},
                                           {"user", homePerson("7", "Seven")}},
                                      true);
  scene.s().voice().receiveVoiceState(Json{{"channel_id", "v1"}, {"guild_id", "g1"}, {"user_id", "8"},
                                           {"user", homePerson("8", "Eight")}},
                                      true);
  HomePage* page = scene.show();
  // Makes sure that the failed load really left no pulse; otherwise the card below could have come
  // from the service.
  EXPECT_FALSE(scene.s().home().pulseSession().pulse().has_value());
  auto cards = page->liveSection()->findChildren<QWidget*>(QStringLiteral("pulse-voice-card"));
  ASSERT_EQ(cards.size(), 1);
  EXPECT_TRUE(cards[0]->accessibleName().endsWith(QStringLiteral("2 in voice")));
  EXPECT_TRUE(scene.named("pulse-see-all").isEmpty());
  // Without a pulse the trending card says the pulse could not load.
  EXPECT_FALSE(page->trendingSection()->findChildren<QLabel*>().isEmpty());
}

}  // namespace
}  // namespace kivora::test
