/*
 * Saves pictures of the events page, with its events answered from canned data and its date fixed.
 * renderEventsPageScreens goes through brightness, width and scene, and for each picture builds a
 * new clock, state, window and page, brings the page to the scene, saves the window and disposes
 * the state. calendarPictureDeps hands the page its service, guild, user and time as plain
 * functions, most of them constant. Reduced motion is switched on for the whole run and put back
 * at the end.
 */
#include "events_page_screens.h"

#include <QApplication>
#include <QTemporaryDir>

#include "model/async/detach.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "state/kivora_state.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/events/calendar_views.h"
#include "ui/events/events_page.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

Json calendarPictureEvents() {
  auto event = [](const char* id, const char* name, const char* kind, const char* start, const char* end) {
    return Json{{"id", id}, {"guild_id", "g1"}, {"name", name}, {"kind", kind}, {"starts_at", start}, {"ends_at", end}};
  };
  Json raid = event("raid", "Late night raid", "weekly", "2026-03-04T02:30:00Z", "2026-03-04T04:00:00Z");
  // Eight weekly starts from 4 March run to 22 April, so the raid shows up in more than one week
  // and month.
  raid["rrule"] = "FREQ=WEEKLY;COUNT=8";
  raid["interested"] = true;
  Json quests = event("quests", "Daily quests reset", "daily", "2026-03-02T12:00:00Z", "2026-03-02T12:30:00Z");
  quests["rrule"] = "FREQ=DAILY;COUNT=10";
  // Ten daily starts from 2 March reach 11 March. The exdate repeats the exact start time of the 5
  // March occurrence, 12:00Z, because a date alone would not name that start.
  quests["exdates"] = Json::array({"2026-03-05T12:00:00Z"});
  Json market = event("market", "Night market", "monthly", "2026-03-14T20:00:00Z", "2026-03-14T23:00:00Z");
  market["rrule"] = "FREQ=MONTHLY;BYMONTHDAY=14";
  // The jam (18:00 to 20:00) and the talk (18:30 to 19:30) overlap on 3 March, which makes the
  // views place two events side by side in time. The season and the cup run from midnight to
  // midnight without a zone, over three days and one day.
  return Json::array({raid, quests, market,
                      event("season", "Spring season opening", "season", "2026-03-09T00:00:00", "2026-03-12T00:00:00"),
                      event("jam", "Community art jam", "community", "2026-03-03T18:00:00Z", "2026-03-03T20:00:00Z"),
                      event("talk", "Map makers talk", "community", "2026-03-03T18:30:00Z", "2026-03-03T19:30:00Z"),
                      event("patch", "Patch 4.2 notes", "update", "2026-03-05T15:00:00Z", "2026-03-05T15:45:00Z"),
                      event("cup", "Weekend cup", "community", "2026-03-20T00:00:00", "2026-03-21T00:00:00"),
                      event("stream", "Developer stream", "update", "2026-03-03T21:00:00Z", "2026-03-03T22:00:00Z")});
}

// The events are taken by value, so the coroutine keeps its own copy and does not depend on the
// lambda that called it.
QCoro::Task<Json> calendarPictureService(Json events) { co_return events; }
QCoro::Task<void> calendarPictureNothing() { co_return; }
QCoro::Task<bool> calendarPictureOpened() { co_return true; }

EventsPageDeps calendarPictureDeps(KivoraState& state, Instant now, bool empty) {
  EventsPageDeps deps;
  EventsDeps& d = deps.events;
  d.texts = screenTexts(state);
  const Json events = empty ? Json::array() : calendarPictureEvents();
  // The path is ignored: a GET gets the event list whatever it asks for, and another method gets
  // an empty object.
  d.request = [events](QString method, QString, std::optional<Json>, std::optional<QueryMap>) {
    return calendarPictureService(method == u"GET" ? events : Json::object());
  };
  const Json guild{{"id", "g1"}, {"name", "Kivora Lounge"}};
  d.guild = [guild]() -> std::optional<Guild> { return Guild(guild); };
  d.user = []() -> std::optional<User> { return User(Json{{"id", "1"}, {"username", "ana"}}); };
  d.openExternal = [](QString) { return calendarPictureNothing(); };
  d.launchUrl = [](QString) { return calendarPictureOpened(); };
  d.copyText = [](QString) {};
  // The time is pinned, so the page's idea of today does not move with the day of the run.
  d.now = [now] { return now; };
  deps.can = [](quint64) { return true; };
  deps.languageRevision = [] { return qint64(1); };
  return deps;
}

}  // namespace

void renderEventsPageScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  // The result is dereferenced directly, so the literal has to be one that readEventInstant can
  // read.
  const Instant now = *readEventInstant(QStringLiteral("2026-03-04T15:00:00Z"));
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int width : {1280, 560}) {
      for (const char* scene : {"month", "week", "list", "empty", "menu"}) {
        const QString sceneName = QString::fromLatin1(scene);
        // The menu is drawn at 1280 only, which gives five pictures at that width and four at 560,
        // or 18 over both brightnesses.
        if (width != 1280 && sceneName == u"menu") continue;
        // The clock is declared before the state that is built on it, so it is destroyed after it.
        FakeClock clock;
        auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-page-%1.json").arg(sceneName)),
                                  QStringLiteral("en-US"));
        QCoro::waitFor(state->initialize());
        const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
        applyKivoraTheme(app, theme, KTextScaler::application());
        QWidget window;
        KivoraStateContext context(*state);
        KivoraContext::provide(&window, &context);
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(width, 900);
        auto* page = new EventsPage(calendarPictureDeps(*state, now, sceneName == u"empty"), &window);
        page->setGeometry(window.rect());
        window.show();
        settleFrames(clock);
        // Month, empty and menu stay on the view the page opens with; the week and list scenes use
        // their own names as the page's commands, so renaming a scene here also changes the
        // command.
        if (sceneName == u"week" || sceneName == u"list") page->command(sceneName);
        settleFrames(clock);
        settleFrames(clock);
        if (sceneName == u"menu") {
          // Without a chip the picture is still saved, only without its menu. The zero-sized
          // rectangle gives a fixed point instead of the chip's own place.
          if (auto* chip = page->findChild<EventChip*>()) chip->openDetail(true, QRectF(420, 300, 0, 0));
          settleFrames(clock);
        }
        const QString file = sceneName == u"menu"
                                 ? QStringLiteral("event-menu-%1-%2.png").arg(width).arg(bname)
                                 : QStringLiteral("events-%1-%2-%3.png").arg(width).arg(bname, sceneName);
        savePicture(window, out.filePath(file));
        // Hiding and settling come before dispose, so that work set off by hiding still finds a
        // state in use.
        window.hide();
        settleFrames(clock);
        state->dispose();
      }
    }
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
