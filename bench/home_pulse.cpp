// The home pulse: how much reading the pulse records adds to parsing its
// text (a large pulse against a small one), how long a frame of the hero's
// cross-fade takes to paint, and how many pulse loads ten simulated minutes
// in the background make (none); merging the pulse's voice rooms with the
// local voice states of many servers, and building the whole home page over
// a small and a large pulse (cards off screen are not built).
//   bench_home_pulse [--smoke]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/home/home_pulse.h"
#include "model/home/pulse_rules.h"
#include "state/community/community_area.h"
#include "state/home/home_pulse_session.h"
#include "state/voice/voice_area.h"
#include "ui/home/home_page.h"
#include "ui/shell/home_page_deps.h"
#include "model/json.h"
#include "state/home/home_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/home/home_hero.h"
#include "ui/shell/screen_deps.h"

using namespace kivora;

namespace {

using SteadyClock = std::chrono::steady_clock;

Json person(int i) {
  return {{"id", std::to_string(100000000000000000LL + i)},
          {"username", "player" + std::to_string(i)},
          {"display_name", "Player " + std::to_string(i)},
          {"avatar_url", "/api/v1/files/" + std::to_string(700000000000000000LL + i)}};
}

QByteArray makePulse(int lives, int rooms, int trending, int friends) {
  Json live = Json::array(), voice = Json::array(), guilds = Json::array(), channels = Json::array(),
       seen = Json::array();
  for (int i = 0; i < lives; ++i)
    live.push_back({{"id", std::to_string(810000000000000000LL + i)}, {"user", person(i)},
                    {"title", "Speedrun night " + std::to_string(i)}, {"game", "Celeste"}, {"viewers", 10 + i},
                    {"started_at", "2026-03-01T11:00:00Z"}, {"thumbnail_url", "/api/v1/files/9"}});
  for (int i = 0; i < rooms; ++i) {
    Json users = Json::array();
    for (int u = 0; u < 3; ++u) users.push_back(person(i * 3 + u));
    voice.push_back({{"channel_id", std::to_string(300000000000000000LL + i)}, {"channel_name", "Lounge"},
                     {"guild_id", std::to_string(200000000000000000LL + i)}, {"guild_name", "Guild"},
                     {"guild_icon_url", "/api/v1/files/1"}, {"member", i % 2 == 0}, {"count", 3},
                     {"streaming", i % 5 == 0}, {"cameras", 1}, {"users", users}});
  }
  for (int i = 0; i < trending; ++i) {
    guilds.push_back({{"id", std::to_string(200000000000000000LL + i)}, {"name", "Trending " + std::to_string(i)},
                      {"description", "A server about things"}, {"icon_url", "/api/v1/files/2"},
                      {"banner_url", "/api/v1/files/3"}, {"official", false}, {"member", i % 3 == 0},
                      {"members", 1000 + i}, {"messages_24h", 300}, {"voice_minutes_24h", 40}, {"joins_7d", 12},
                      {"score", 0.5 + i}});
    channels.push_back({{"channel_id", std::to_string(300000000000000000LL + i)}, {"channel_name", "general"},
                        {"type", "text"}, {"guild_id", std::to_string(200000000000000000LL + i)},
                        {"guild_name", "Trending"}, {"guild_icon_url", "/api/v1/files/2"}, {"member", true},
                        {"messages_24h", 90}, {"messages_7d", 400}, {"score", 1.5}});
  }
  for (int i = 0; i < friends; ++i) seen.push_back({{"user", person(i)}, {"last_seen_at", "2026-03-01T10:00:00Z"}});
  Json pulse = {{"refreshed_at", "2026-03-01T12:00:00Z"}, {"ttl", 45},
                {"stats", {{"online", 123}, {"active_guilds_24h", 40}, {"voice_hours_24h", 12.5}, {"lives_now", lives}}},
                {"live", live}, {"voice", voice}, {"recent_lives", Json::array()}, {"recent_friends", seen},
                {"trending", {{"guilds", guilds}, {"channels", channels}}},
                {"events_today", Json::array()}, {"game_events", Json::array()}};
  return QByteArray::fromStdString(dumpJson(pulse));
}

// The median time of `runs` runs, in microseconds.
template <typename F>
double medianUs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = SteadyClock::now();
    f();
    times.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// `guilds` servers with `channels` voice channels each.
QList<Guild> voiceGuilds(int guilds, int channels) {
  QList<Guild> out;
  for (int g = 0; g < guilds; ++g) {
    Json list = Json::array();
    for (int c = 0; c < channels; ++c)
      list.push_back({{"id", std::to_string(300000000000000000LL + g * 100 + c)},
                      {"name", "Room " + std::to_string(c)},
                      {"type", c % 7 == 6 ? "stage" : "voice"}});
    list.push_back({{"id", std::to_string(400000000000000000LL + g)}, {"name", "general"}, {"type", "text"}});
    out << Guild(Json{{"id", std::to_string(200000000000000000LL + g)},
                      {"name", "Guild " + std::to_string(g)},
                      {"icon_url", "/api/v1/files/1"},
                      {"channels", list}});
  }
  return out;
}

// Three people in every voice channel of `guilds`.
QHash<QString, VoiceStateList> voiceStatesOf(const QList<Guild>& guilds) {
  QHash<QString, VoiceStateList> states;
  int n = 0;
  for (const Guild& g : guilds)
    for (const Json& c : g.json()["channels"]) {
      if (c["type"] == "text") continue;
      std::vector<Json> people;
      for (int u = 0; u < 3; ++u, ++n)
        people.push_back({{"user_id", person(n)["id"]}, {"user", person(n)}, {"video", u == 0}, {"screen", n % 11 == 0}});
      states.insert(QString::fromStdString(c["id"].get<std::string>()), VoiceStateList(people));
    }
  return states;
}

// The time to build and lay out the home page over a loaded pulse and the
// servers' voice states, in milliseconds (the median of `runs`).
double homeBuildMs(int runs, const QByteArray& pulse, int guilds, int channels) {
  test::FakeRest rest;
  rest.on("GET", QStringLiteral("/home/feed"), Json{{"hero", Json::array()}, {"news", Json::array()}});
  rest.on("GET", QStringLiteral("/home/pulse"), parseJson(pulse));
  test::WidgetFixtureOptions o;
  o.state.apiBase = rest.apiBase();
  o.size = QSize(1440, 900);
  test::WidgetFixture w(o);
  w.root.usePreferences();
  KivoraState& s = *w.root.state;
  s.navigation().open(QStringLiteral("home"));
  const QList<Guild> list = voiceGuilds(guilds, channels);
  s.community().setGuilds(list);
  int n = 0;
  for (const Guild& g : list)
    for (const Json& c : g.json()["channels"]) {
      if (c["type"] == "text") continue;
      for (int u = 0; u < 3; ++u, ++n)
        s.voice().receiveVoiceState(Json{{"channel_id", c["id"]}, {"guild_id", g.json()["id"]},
                                         {"user_id", person(n)["id"]}, {"user", person(n)}},
                                    true);
    }
  test::await(s.home().pulseSession().load());
  test::await(s.home().feedSession().load());
  w.settle();
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = SteadyClock::now();
    auto* page = new HomePage(homePageDeps(s));
    w.show(page);
    page->flush();
    QCoreApplication::processEvents();
    times.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  test::closeWindow(w.window);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int runs = smoke ? 3 : 40;

  const QByteArray small = makePulse(2, 3, 5, 4);
  const QByteArray large = makePulse(100, 300, 200, 200);
  size_t sink = 0;
  const double readSmall = medianUs(runs, [&] { sink += HomePulse::fromJson(parseJson(small)).voice.size(); });
  // The read and the plain parse take turns, so a machine busy with other
  // work weighs on both alike.
  std::vector<double> reads, parses;
  for (int i = 0; i < runs; ++i) {
    parses.push_back(medianUs(1, [&] { sink += parseJson(large).size(); }));
    reads.push_back(medianUs(1, [&] { sink += HomePulse::fromJson(parseJson(large)).voice.size(); }));
  }
  std::sort(reads.begin(), reads.end());
  std::sort(parses.begin(), parses.end());
  const double readLarge = reads[reads.size() / 2];
  const double parseLarge = parses[parses.size() / 2];
  std::printf("pulse_read_us_small=%.1f\n", readSmall);
  std::printf("pulse_read_us_large=%.1f\n", readLarge);
  std::printf("raw_parse_us_large=%.1f\n", parseLarge);
  std::printf("read_vs_parse=%.2f\n", parseLarge > 0 ? readLarge / parseLarge : 0.0);

  {
    // The hero on its own window over a state whose service answers a feed
    // of two items; every frame of a cross-fade painted.
    test::FakeRest rest;
    rest.on("GET", QStringLiteral("/home/feed"),
            Json{{"hero", {{{"id", "a"}, {"title", "First item"}, {"art", "live"}},
                           {{"id", "b"}, {"title", "Second item"}, {"art", "events"}}}}});
    rest.on("GET", QStringLiteral("/home/pulse"), Json::object());
    test::WidgetFixtureOptions o;
    o.state.apiBase = rest.apiBase();
    test::WidgetFixture w(o);
    w.root.usePreferences();
    w.root.state->navigation().open(QStringLiteral("home"));
    // Laid out as the home page lays it out: the full width, its own height.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* hero = new HomeHero(homeHeroDeps(*w.root.state), false, QStringLiteral("home"));
    column->addWidget(hero);
    column->addStretch(1);
    w.show(page);
    test::waitUntil([&] { return !hero->items().empty(); }, 5000);
    w.settle();
    QImage frame(hero->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    const int fades = smoke ? 2 : 40;
    for (int f = 0; f < fades; ++f) {
      // A turn comes seconds after the last one ended (the feed's interval):
      // a second of it passes first, as the carousel would spend it.
      w.root.clock.advance(1000);
      hero->move(1);
      // The card that went is deleted as the event loop would.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      while (hero->fadeProgress() < 1) {
        const auto start = SteadyClock::now();
        QPainter p(&frame);
        hero->render(&p);
        p.end();
        frames.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        w.root.clock.advance(16);
      }
    }
    std::sort(frames.begin(), frames.end());
    const double p99 = frames.empty() ? 0 : frames[std::min(frames.size() - 1, size_t(frames.size() * 0.99))];
    std::printf("hero_fade_frame_us_p99=%.0f\n", p99);
    test::closeWindow(w.window);
  }

  {
    // Ten simulated minutes with a watched pulse while the window is hidden.
    test::FakeRest rest;
    rest.on("GET", QStringLiteral("/home/pulse"), Json{{"refreshed_at", "2026-03-01T12:00:00Z"}, {"ttl", 15}});
    test::StateFixtureOptions o;
    o.apiBase = rest.apiBase();
    test::StateFixture h(o);
    h.usePreferences();
    HomePulseSession& pulse = h.state->home().pulseSession();
    pulse.watch();
    test::waitUntil([&] { return pulse.pulse().has_value(); }, 5000);
    const int before = rest.count("GET", QStringLiteral("/home/pulse"));
    h.state->home().setForegroundProbe([] { return false; });
    for (int s = 0; s < 600; ++s) {
      h.clock.advance(1000);
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    std::printf("loads_while_hidden=%d\n", rest.count("GET", QStringLiteral("/home/pulse")) - before);
    pulse.unwatch();
  }
  {
    // The voice rooms of a pulse with 300 rooms merged with the local
    // states of 50 servers of 20 voice channels, and of 5 servers of 5.
    const HomePulse pulse = HomePulse::fromJson(parseJson(large));
    const QList<Guild> many = voiceGuilds(50, 20), few = voiceGuilds(5, 5);
    const QHash<QString, VoiceStateList> manyStates = voiceStatesOf(many), fewStates = voiceStatesOf(few);
    const double mergeLarge = medianUs(runs, [&] { sink += liveVoiceRooms(&pulse, many, manyStates).size(); });
    const double mergeSmall = medianUs(runs, [&] { sink += liveVoiceRooms(&pulse, few, fewStates).size(); });
    std::printf("rooms_merge_us_small=%.0f\n", mergeSmall);
    std::printf("rooms_merge_us_large=%.0f\n", mergeLarge);
  }

  {
    const int buildRuns = smoke ? 1 : 9;
    const double buildSmall = homeBuildMs(buildRuns, small, 5, 5);
    const double buildLarge = homeBuildMs(buildRuns, large, 50, 20);
    std::printf("home_build_ms_small=%.1f\n", buildSmall);
    std::printf("home_build_ms_large=%.1f\n", buildLarge);
    std::printf("build_ratio=%.2f\n", buildSmall > 0 ? buildLarge / buildSmall : 0.0);
  }
  if (sink == 0) std::printf("# nothing read\n");
  return 0;
}
