// Dispatch cost: 100,000 mixed gateway events (messages into 50 channels,
// presences of 5,000 members, typing in the open channel) handed to a
// signed-in state, with a frame every 500 events as the event loop would
// run it. Prints events per second, the number of full notifications and
// the allocations per event, split into what parsing the event costs, what
// the state keeps of it, and the rest (copies and temporaries of the
// dispatch itself, which should stay near zero for the steady kinds).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

#include <QCoreApplication>
#include <QPointer>

#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/fixtures/state_fixture.h"

#include "counted_malloc.h"

using namespace kivora;
using kivora::bench::counted;

namespace {

enum Kind { MessageOther, MessageOpen, PresenceNew, PresenceKnown, TypingNew, TypingRepeat, kKinds };

constexpr std::array<const char*, kKinds> kKindNames = {
    "MESSAGE_CREATE, other channel", "MESSAGE_CREATE, open channel", "PRESENCE_UPDATE, new member",
    "PRESENCE_UPDATE, known member", "TYPING_START, new person",     "TYPING_START, same person",
};

struct Tally {
  long long events = 0;
  long long parse = 0;
  long long dispatch = 0;
  long long stored = 0;
};

struct Event {
  QByteArray text;
  Kind kind;
};

// What the state keeps of one event, built directly: a message as a record
// plus its id among the known ids; a presence map written over the member's
// previous one (plus the member's key when new); a typing person's map of
// three texts, the user id its expiry timer keeps and that timer. The
// dispatch figure is read against it.
long long storedCost(Kind kind, const Json& d, Clock& clock, Json& previousPresence) {
  return counted([&] {
    switch (kind) {
      case MessageOther:
      case MessageOpen: {
        const Message m{Json(d)};
        const QString id = m.id();
        break;
      }
      case PresenceNew: {
        const QString key = stringAt(d, "user_id");
        previousPresence = d;
        break;
      }
      case PresenceKnown:
        previousPresence = d;
        break;
      case TypingNew:
      case TypingRepeat: {
        Json person = Json::object();
        person.get_ref<Json::object_t&>().reserve(3);
        person.emplace("user_id", Json(field(d, "user_id")));
        person.emplace("display_name", Json(field(d, "user_id")));
        person.emplace("estilo_id", Json(""));
        QPointer<QObject> guard;
        clock.cancel(clock.singleShot(7'000, [guard, user = stringAt(d, "user_id")] { (void)guard; }));
        break;
      }
      case kKinds:
        break;
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Signed out at first: the bench signs in with a session of its own. The
  // fixture's doubles record every call, which would count their own
  // allocations, so the state runs on the services that do nothing, as a
  // signed-in program without its desktop integration does.
  test::StateFixture fixture({.signedIn = false, .recordSignalSteps = false, .services = [](KivoraServices& services) {
                                services.alerts = std::make_unique<StandbyDesktopAlerts>();
                                services.callEngine.reset();
                                services.callPresentation.reset();
                                services.activityService = {};
                                services.typingStyle = {};
                              }});
  KivoraState& state = *fixture.state;
  FakeClock& clock = fixture.clock;
  // With --preferences the state keeps a preference store, so every frame
  // also writes the newest 50 messages of each channel that received one.
  const bool withPreferences = app.arguments().contains(QStringLiteral("--preferences"));
  if (withPreferences) fixture.usePreferences();
  QCoro::waitFor(state.session().acceptSession(
      Json{{"user", {{"id", "1"}, {"age_group", "adult"}}}, {"access", "bench-access"}, {"refresh", "bench-refresh"}},
      false));
  Json channels = Json::array();
  for (int c = 0; c < 50; ++c)
    channels.push_back({{"id", "c" + std::to_string(c)}, {"guild_id", "g"}, {"type", "text"}});
  state.community().setGuilds({Guild(Json{{"id", "g"}, {"channels", channels}})});
  // Both complete at once: selection waits for nothing.
  QCoro::Task<void> guildOpened = state.navigation().selectGuild(QStringLiteral("g"));
  QCoro::Task<void> channelOpened = state.navigation().selectChannel(state.community().guilds()[0].channels()[0]);
  // Counted from here: the selection's own notifications are not the dispatcher's.
  int notifications = 0;
  QObject::connect(&state, &KivoraState::notified, [&] { ++notifications; });

  // The events as the gateway receives them: text, one frame each. --smoke
  // (the ctest run) sends few, to show that the bench still builds and runs.
  const int kEvents = app.arguments().contains(QStringLiteral("--smoke")) ? 1'000 : 100'000;
  std::vector<Event> texts;
  texts.reserve(kEvents);
  std::set<std::string> present;
  std::set<std::string> typing;
  for (int i = 0; i < kEvents; ++i) {
    Json e;
    Kind kind;
    switch (i % 5) {
      case 0:
      case 1: {
        const int c = (i / 5) % 50;
        e = {{"t", "MESSAGE_CREATE"},
             {"d",
              {{"id", std::to_string(1000000 + i)},
               {"channel_id", "c" + std::to_string(c)},
               {"author", {{"id", std::to_string(2 + i % 5000)}}},
               {"content", "message " + std::to_string(i)},
               {"created_at", "2024-05-01T10:00:00Z"}}}};
        kind = c == 0 ? MessageOpen : MessageOther;
        break;
      }
      case 2:
      case 3: {
        const std::string user = std::to_string(2 + i % 5000);
        e = {{"t", "PRESENCE_UPDATE"}, {"d", {{"user_id", user}, {"status", i % 2 ? "idle" : "online"}}}};
        kind = present.insert(user).second ? PresenceNew : PresenceKnown;
        break;
      }
      default: {
        const std::string user = std::to_string(2 + i % 40);
        e = {{"t", "TYPING_START"}, {"d", {{"channel_id", "c0"}, {"user_id", user}}}};
        kind = typing.insert(user).second ? TypingNew : TypingRepeat;
      }
    }
    texts.push_back({QByteArray::fromStdString(dumpJson(e)), kind});
  }

  std::array<Tally, kKinds> tally{};
  std::vector<Json> events(kEvents);
  const auto parseStart = std::chrono::steady_clock::now();
  for (int i = 0; i < kEvents; ++i) {
    Tally& t = tally[texts[i].kind];
    ++t.events;
    t.parse += counted([&] { events[i] = parseJson(texts[i].text); });
  }
  const double parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - parseStart).count();

  // One frame flushes the coalesced work of every 500 events.
  const int frames = kEvents / 500;
  long long frameAllocations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEvents; ++i) {
    tally[texts[i].kind].dispatch += counted([&] { state._gateway(events[i]); });
    if (i % 500 == 499) frameAllocations += counted([&] { clock.flush(); });
  }
  frameAllocations += counted([&] { clock.flush(); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  FakeClock scratchClock;
  Json previousPresence = field(events[2], "d");
  for (int i = 0; i < kEvents; ++i)
    tally[texts[i].kind].stored += storedCost(texts[i].kind, field(events[i], "d"), scratchClock, previousPresence);

  Tally all;
  for (const Tally& t : tally) {
    all.events += t.events;
    all.parse += t.parse;
    all.dispatch += t.dispatch;
    all.stored += t.stored;
  }
  const double n = double(all.events);
  const double parse = all.parse / n;
  const double stored = all.stored / n;
  const double rest = (all.dispatch - all.stored + frameAllocations) / n;
  std::printf("events: %d in %.3f s = %.0f events/s%s\n", kEvents, seconds, kEvents / seconds,
              withPreferences ? " (with a preference store)" : " (no preference store)");
  std::printf("allocations per event: %.1f = event parse %.1f + stored state %.1f + remainder %.1f\n",
              parse + stored + rest, parse, stored, rest);
  // The same figures as single lines a script can read. events_per_s is the
  // dispatch of parsed events, as timed above; events_per_s_from_text adds
  // the parse of each frame's text, the whole path from the socket's text to
  // the state.
  std::printf("events_per_s=%.0f\n", kEvents / seconds);
  std::printf("parse_events_per_s=%.0f\n", kEvents / parseSeconds);
  std::printf("events_per_s_from_text=%.0f\n", kEvents / (seconds + parseSeconds));
  std::printf("allocations_per_event=%.1f\n", parse + stored + rest);
  std::printf("parse_allocations_per_event=%.1f\n", parse);
  std::printf("  %-31s %7s %7s %9s %7s %9s\n", "by kind", "events", "parse", "dispatch", "stored", "remainder");
  for (int k = 0; k < kKinds; ++k) {
    const Tally& t = tally[k];
    if (t.events == 0) continue;
    const double e = double(t.events);
    std::printf("  %-31s %7lld %7.1f %9.1f %7.1f %9.1f\n", kKindNames[k], t.events, t.parse / e, t.dispatch / e,
                t.stored / e, (t.dispatch - t.stored) / e);
  }
  std::printf("  frames (flush, coalesced work): %.1f per frame, %.2f per event\n", frameAllocations / double(frames),
              frameAllocations / n);
  std::printf("messages kept: %d channels\n", int(state.messages().messageCache().size()));
  std::printf("full notifications: %d over %d frames\n", notifications, frames);
  std::printf("signal steps: presence %d, typing %d, unread %d\n", state.presenceSignal()->value(),
              state.typingSignal()->value(), state.unreadSignal()->value());
  return 0;
}
