/*
 * Saves pictures of the event editor, the event detail and the calendar feed panel, each opened
 * over an otherwise empty window. renderEventsScreens makes a new state and window per picture,
 * starts one panel from the canned event and the functions of pictureDeps, lets it settle and
 * saves the window. The event, the guild and the fixed time are chosen to fit one another, so a
 * change to an id or a date in one of them has to be followed in the others.
 */
#include "events_screens.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "model/async/detach.h"
#include "model/events/calendar_entry.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "state/kivora_state.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/events/calendar_feed.h"
#include "ui/events/event_detail.h"
#include "ui/events/event_editor.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// Answers each request with a null Json. What the panels show therefore has to come from the
// records handed to them, not from a reply.
QCoro::Task<Json> quietService() { co_return Json(); }
QCoro::Task<void> nothing() { co_return; }
QCoro::Task<bool> opened() { co_return true; }

// 10 March 2026 is a Tuesday, so the start agrees with BYDAY=TU,TH and the series begins 10, 12,
// 17 March; the exdate takes out that third start. The channel v1 is the "Raid room" of the guild
// in pictureDeps, and without a match there the id would have no name to go with it.
Json pictureEvent() {
  return Json{{"id", "e1"},
              {"guild_id", "g1"},
              {"name", "Late night raid"},
              {"description", "Bring your best gear. We meet in the voice channel ten minutes before."},
              {"kind", "weekly"},
              {"starts_at", "2026-03-10T01:30:00Z"},
              {"ends_at", "2026-03-10T03:30:00Z"},
              {"rrule", "FREQ=WEEKLY;BYDAY=TU,TH;COUNT=12"},
              {"exdates", Json::array({"2026-03-17T01:30:00.000Z"})},
              {"location", "Castle gate"},
              {"channel_id", "v1"},
              {"interest_count", 12},
              {"interested", true},
              {"remind_minutes", 30},
              {"links", {{"google", "https://calendar.example/add"}}},
              {"url", "https://kivora.example/raid"},
              {"can_edit", true}};
}

EventsDeps pictureDeps(KivoraState& state, Instant now) {
  EventsDeps deps;
  deps.texts = screenTexts(state);
  deps.request = [](QString, QString, std::optional<Json>, std::optional<QueryMap>) { return quietService(); };
  const Json guild{{"id", "g1"},
                   {"name", "Kivora Lounge"},
                   {"channels", Json::array({Json{{"id", "v1"}, {"name", "Raid room"}, {"type", "voice"}},
                                             Json{{"id", "v2"}, {"name", "Lounge"}, {"type", "voice"}}})}};
  // A new Guild is built from the captured record on each call, so callers do not share one
  // object.
  deps.guild = [guild]() -> std::optional<Guild> { return Guild(guild); };
  deps.user = []() -> std::optional<User> {
    return User(Json{{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}, {"flags", {{"verified_adult", true}}}});
  };
  deps.openExternal = [](QString) { return nothing(); };
  deps.launchUrl = [](QString) { return opened(); };
  deps.copyText = [](QString) {};
  deps.now = [now] { return now; };
  return deps;
}

}  // namespace

void renderEventsScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  // Eight days before the first raid, so the event still lies ahead in the pictures.
  const Instant now = *readEventInstant(QStringLiteral("2026-03-02T12:00:00Z"));
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int width : {1280, 420}) {
      // With the widths used here, 1280 counts as desktop and 420 as phone. The flag picks the
      // theme and leaves out the feed panel, so each brightness gives three desktop pictures and
      // two phone ones.
      const bool phone = width < 900;
      for (const char* scene : {"event-editor", "event-detail", "calendar-feed"}) {
        const QString sceneName = QString::fromLatin1(scene);
        if (phone && sceneName == u"calendar-feed") continue;
        FakeClock clock;
        auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-%1.json").arg(sceneName)),
                                  QStringLiteral("en-US"));
        QCoro::waitFor(state->initialize());
        const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), phone);
        applyKivoraTheme(app, theme, KTextScaler::application());
        QWidget window;
        KivoraStateContext context(*state);
        KivoraContext::provide(&window, &context);
        KivoraTheme::setFor(&window, &theme);
        window.setAutoFillBackground(true);
        window.resize(width, 900);
        window.show();
        settleFrames(clock);
        // Declared outside the branches, so the dependencies and the event stay alive while the
        // panel is open and the picture is taken.
        const EventsDeps deps = pictureDeps(*state, now);
        const Json event = pictureEvent();
        if (sceneName == u"event-editor") {
          // The panels are started with detach and not waited for, so that the function can go on
          // and take the picture while they are open.
          detach(openEventEditor(&window, deps, event), "picture editor");
        } else if (sceneName == u"event-detail") {
          // The second occurrence of the series, Thursday 12 March, with the same two hours as the
          // first. The detail gets these times beside the event, whose own starts_at stays at 10
          // March.
          calendar::Entry entry(SharedJson(event), EventOccurrence{*readEventInstant(QStringLiteral("2026-03-12T01:30:00Z")),
                                                                   *readEventInstant(QStringLiteral("2026-03-12T03:30:00Z"))});
          EventDetail::Changed changed = [] { return nothing(); };
          detach(showEventDetail(&window, deps, entry, QRectF(40, 40, 120, 32), changed), "picture detail");
        } else {
          // The addresses are passed in ready-made, since the request function would only answer
          // null.
          const Json feed{{"url", "webcal://kivora.example/calendar/4f1c9a.ics"},
                          {"google_subscribe", "https://calendar.example/sub"},
                          {"outlook_subscribe", "https://mail.example/sub"}};
          detach(showFeed(&window, deps, QStringLiteral("g1"), QRectF(40, 40, 120, 32), feed), "picture feed");
        }
        settleFrames(clock);
        // The scene name leads the file name, as in event-detail-420-dark.png.
        savePicture(window, out.filePath(QStringLiteral("%1-%2-%3.png").arg(sceneName).arg(width).arg(bname)));
        // The window is hidden and given time to settle while the state is still in use; only then
        // is the state disposed.
        window.hide();
        settleFrames(clock);
        state->dispose();
      }
    }
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
