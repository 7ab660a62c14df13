/*
 * Draws the home page inside a throwaway offline client and saves one PNG per scene and
 * brightness. Fixed JSON for the feed, the pulse and the featured guilds is served by a local
 * service, so the page gets its data through its usual sessions. Each round builds its own
 * service, clock, state and window, signs a user in, opens the home route and only then makes the
 * page. Real waiting goes hand in hand with steps of the fake clock until the answers are in, and
 * the picture is taken last.
 */
#include "home_page_screens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "canned_service.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "state/community/community_area.h"
#include "state/home/home_area.h"
#include "state/home/home_feed_session.h"
#include "state/home/home_pulse_session.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/home/home_page.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/home_page_deps.h"

namespace kivora {

namespace {

// The first news entry points at guild g1 and channel c1, which renderHomePageScreens puts in the
// state; the second has neither id, so both shapes of entry get drawn.
const char* kPageFeed = R"({"rotate_seconds": 8, "hero": [
  {"id": "learn", "kind": "house", "product_key": "kivora", "art": "news",
   "title": "New here? Learn the ropes", "subtitle": "Short guides to servers, calls and more.",
   "cta": {"type": "route", "route": "learn"}}],
 "news": [
  {"product_name": "Kivora", "guild_id": "g1", "channel_id": "c1", "excerpt": "New themes arrived today",
   "created_at": "2026-03-10T09:00:00Z"},
  {"product_name": "Pellam Studio", "excerpt": "The store has a free pack this week",
   "created_at": "2026-03-08T09:00:00Z"}]})";

// Builds the pulse as a Json value and returns its text, ready to be served. Sections mix guild
// g1, which the signed-in user has, with g9, which the state does not hold.
QByteArray fullPulseText() {
  // One number makes both the id and the username, so who(3, "Rui") is the user u3 shown as Rui.
  // Numbers must differ between people or two of them become one user.
  auto who = [](int i, const char* name) {
    return Json{{"id", "u" + std::to_string(i)}, {"username", "u" + std::to_string(i)}, {"display_name", name}};
  };
  Json channels = Json::array();
  // Values fall with i so that the ranking is plain to see: messages_24h runs 40, 31, 22, 13 and
  // score 9, 7, 5, 3.
  for (int i = 0; i < 4; ++i)
    channels.push_back({{"channel_id", "tc" + std::to_string(i)}, {"channel_name", std::string("topic-") + char('a' + i)},
                        {"guild_id", "g9"}, {"guild_name", "Pixel Painters"}, {"messages_24h", 40 - i * 9},
                        {"messages_7d", 120}, {"score", 9.0 - i * 2}});
  Json guilds = Json::array();
  const char* names[] = {"Pixel Painters", "Kivora News", "Chess Club", "Synth Lab", "Trail Runners"};
  // Members run 12000, 6000, 4000, 3000, 2400 by whole division. The last guild has no messages in
  // 24 hours, and only the second is official and already joined, which gives the list its odd
  // cases.
  for (int i = 0; i < 5; ++i)
    guilds.push_back({{"id", "tg" + std::to_string(i)}, {"name", names[i]}, {"official", i == 1},
                      {"members", 12000 / (i + 1)}, {"messages_24h", i == 4 ? 0 : 900 / (i + 1)},
                      {"score", 10.0 - i * 2}, {"member", i == 1}});
  // Optional fields are left out on purpose in places: the second live has no game, and the event
  // already live has no start time. The first voice room counts 7 people but lists five, so the
  // count cannot be read off the list.
  const Json pulse = {
      {"ttl", 60},
      {"stats", {{"online", 12480}, {"active_guilds_24h", 342}, {"voice_hours_24h", 1875.5}, {"lives_now", 2}}},
      {"live",
       {{{"id", "l1"}, {"user", who(1, "Marina")}, {"title", "Painting the Lounge"}, {"viewers", 31}, {"game", "Krita"}},
        {{"id", "l2"}, {"user", who(2, "Tomás")}, {"title", "Speed chess"}, {"viewers", 1400}}}},
      {"voice",
       {{{"channel_id", "vx"}, {"channel_name", "Lounge"}, {"guild_id", "g1"}, {"guild_name", "Demo Guild"},
         {"member", true}, {"count", 7}, {"streaming", 1},
         {"users", {who(3, "Rui"), who(4, "Sofia"), who(5, "Lia"), who(6, "Nina"), who(7, "Ines")}}},
        {{"channel_id", "vy"}, {"channel_name", "Studio"}, {"guild_id", "g9"}, {"guild_name", "Pixel Painters"},
         {"member", false}, {"count", 2}, {"users", {who(8, "Bruno"), who(9, "Gael")}}}}},
      {"recent_friends", {{{"user", who(10, "Vera")}, {"last_seen_at", "2026-03-10T08:30:00Z"}}}},
      {"trending", {{"guilds", guilds}, {"channels", channels}}},
      {"events_today",
       {{{"id", "e1"}, {"guild_id", "g1"}, {"guild_name", "Demo Guild"}, {"name", "Friday art jam"}, {"live", true}},
        {{"id", "e2"}, {"guild_id", "g1"}, {"guild_name", "Demo Guild"}, {"name", "Book club"},
         {"starts_at", "2026-03-10T18:30:00Z"}}}},
      {"game_events",
       {{{"id", "e3"}, {"guild_id", "g9"}, {"guild_name", "Kivora News"}, {"name", "Community game night"},
         {"starts_at", "2026-03-10T21:00:00Z"}}}}};
  return QByteArray::fromStdString(pulse.dump());
}

}  // namespace

// Saves twelve pictures, six scenes in each brightness. The application keeps the theme of the
// last round when this returns.
void renderHomePageScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  struct Scene {
    int width;
    const char* suffix;  // "" for the full pulse
  };
  const Scene scenes[] = {{1440, ""}, {1100, ""}, {800, ""}, {420, ""}, {1280, "loading"}, {1280, "quiet"}};
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const Scene& scene : scenes) {
      const QString suffix = QString::fromLatin1(scene.suffix);
      const bool loading = suffix == QLatin1String("loading");
      // The loading scene gets no status and no files, which leaves its requests unanswered. The
      // other scenes start from 200 with an empty object, and file() then gives three addresses
      // bodies of their own.
      CannedService service(loading ? std::nullopt : std::optional<int>(200), QByteArray("{}"));
      if (!loading) {
        service.file("/api/v1/home/feed", "application/json", QByteArray(kPageFeed));
        service.file("/api/v1/home/pulse", "application/json",
                     suffix == QLatin1String("quiet") ? QByteArray(R"({"ttl": 60})") : fullPulseText());
        service.file("/api/v1/discovery/guilds", "application/json",
                     QByteArray(R"({"guilds": [{"id": "f1", "name": "Featured Friends", "member_count": 1200,
                       "description": "A friendly place"}, {"id": "f2", "name": "Board Games", "member_count": 340}]})"));
      }
      FakeClock clock;
      // The preferences file is named by width alone, so both brightnesses, and the loading and
      // quiet scenes at 1280, use the same path.
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-home-page-%1.json").arg(scene.width)),
                                QStringLiteral("en-US"), service.apiBase());
      QCoro::waitFor(state->initialize());
      // The user's id 1 is also the owner_id of the guild below, so Ana sees Demo Guild as its
      // owner.
      const Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"display_name", "Ana"}}},
                            {"access", "screens"}};
      QCoro::waitFor(state->session().acceptSession(session, false));
      state->community().setGuilds({Guild(Json{{"id", "g1"}, {"name", "Demo Guild"}, {"owner_id", "1"},
                                               {"channels", {{{"id", "c1"}, {"name", "general"}, {"type", "text"}}}}})});
      state->navigation().open(QStringLiteral("home"));
      // Widths 800 and 420 count as phone, 1100 and up as desktop. The flag picks the theme and
      // also a taller window, 1600 instead of 1100.
      const bool phone = scene.width < 900;
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), phone);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget window;
      KivoraStateContext context(*state);
      // Context and theme are set on the window before the page exists, so they are in place from
      // the page's constructor on.
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(scene.width, phone ? 1600 : 1100);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      auto* page = new HomePage(homePageDeps(*state), &window);
      column->addWidget(page);
      window.show();
      QElapsedTimer waited;
      waited.start();
      // Loading is skipped here because its sessions would hold the loop for the full five
      // seconds. The limit is real time, and when it runs out the picture is taken with whatever
      // has arrived.
      while (!loading && (state->home().pulseSession().loading() || state->home().feedSession().loading()) &&
             waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        clock.advance(10);
      }
      // Forty more turns, 400 ms on the fake clock, let the page act on the answers. The loading
      // scene passes through here too.
      for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        clock.advance(10);
      }
      page->flush();
      // Workers get at most 500 ms to finish, before the frames settle, so that their results can
      // still reach the picture.
      QThreadPool::globalInstance()->waitForDone(500);
      settleFrames(clock);
      // An empty suffix drops the last part: home-1440-dark.png, but home-1280-dark-quiet.png.
      const QString name = suffix.isEmpty()
                               ? QStringLiteral("home-%1-%2.png").arg(scene.width).arg(QLatin1String(bname))
                               : QStringLiteral("home-%1-%2-%3.png").arg(scene.width).arg(QLatin1String(bname), suffix);
      savePicture(window, out.filePath(name));
    }
  }
}

}  // namespace kivora
