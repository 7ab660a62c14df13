// Voice-state cost: 100,000 voice-state and speaking events handed to a
// signed-in state, once over 50 people in 5 voice channels and once over
// 5,000 people in 50, with a frame every 500 events as the event loop would
// run it. The state keeps one list per channel with an index per person, so
// the crowded guild should cost about what the small one does: the figures
// are the events per second of each, the time of one person's lookup, and
// the allocations per event in the crowded one, split into the record the
// state keeps and the rest.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <QCoreApplication>

#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"

#include "counted_malloc.h"

using namespace kivora;
using kivora::bench::counted;

namespace {

struct Figures {
  double eventsPerSecond = 0;
  double lookupNs = 0;
  double allocationsPerEvent = 0;
  double storedPerEvent = 0;
};

std::string channelOf(int person, int channels, int shift) { return "v" + std::to_string((person + shift) % channels); }

// One run: `people` in `channels`, each first seen in their channel, then
// `events` events of which most are speaking reports, some own-state
// changes in the same channel and a few moves to another channel.
Figures run(int people, int channels, int events, int lookups) {
  test::StateFixture fixture({.signedIn = false, .recordSignalSteps = false, .services = [](KivoraServices& services) {
                                services.alerts = std::make_unique<StandbyDesktopAlerts>();
                                services.callEngine.reset();
                                services.callPresentation.reset();
                                services.activityService = {};
                                services.typingStyle = {};
                              }});
  KivoraState& state = *fixture.state;
  QCoro::waitFor(state.session().acceptSession(
      Json{{"user", {{"id", "1"}, {"age_group", "adult"}}}, {"access", "bench-access"}, {"refresh", "bench-refresh"}},
      false));
  std::vector<int> shift(people, 0);
  for (int p = 0; p < people; ++p)
    state._gateway(Json{{"t", "VOICE_STATE_UPDATE"},
                        {"d",
                         {{"channel_id", channelOf(p, channels, 0)},
                          {"user_id", std::to_string(100 + p)},
                          {"self_mute", false},
                          {"self_deaf", false},
                          {"video", false},
                          {"screen", false}}}});
  fixture.clock.flush();

  std::mt19937 random(7);
  std::vector<Json> batch;
  batch.reserve(events);
  std::vector<bool> moves;
  moves.reserve(events);
  for (int i = 0; i < events; ++i) {
    const int p = int(random() % people);
    const std::string user = std::to_string(100 + p);
    const int roll = int(random() % 100);
    bool move = false;
    if (roll < 5) {
      shift[p] = (shift[p] + 1) % channels;
      move = true;
    }
    const std::string channel = channelOf(p, channels, shift[p]);
    if (roll < 80) {
      batch.push_back(Json{{"t", move ? "VOICE_STATE_UPDATE" : "VOICE_ACTIVITY_UPDATE"},
                           {"d", {{"channel_id", channel}, {"user_id", user}, {"speaking", (i & 1) == 1}}}});
    } else {
      batch.push_back(Json{{"t", "VOICE_STATE_UPDATE"},
                           {"d", {{"channel_id", channel}, {"user_id", user}, {"self_mute", (i & 2) == 2}}}});
    }
    moves.push_back(move);
  }

  long long all = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < events; ++i) {
    all += counted([&] { state._gateway(batch[i]); });
    if (i % 500 == 499) all += counted([&] { fixture.clock.flush(); });
  }
  all += counted([&] { fixture.clock.flush(); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // What the state keeps of an event: a person who moved gets a record of
  // their own made from the event; in the same channel the event's values
  // are written over the record the person had, which costs nothing here.
  long long stored = 0;
  for (int i = 0; i < events; ++i)
    if (moves[i]) stored += counted([&] { const Json record = field(batch[i], "d"); });

  std::vector<QString> asked;
  asked.reserve(lookups);
  for (int i = 0; i < lookups; ++i) asked.push_back(QString::number(100 + int(random() % people)));
  const VoiceArea& voice = state.voice();
  // The fastest of five rounds: the machine's other work only ever adds time.
  double lookupSeconds = 0;
  for (int round = 0; round < 5; ++round) {
    int found = 0;
    const auto lookupStart = std::chrono::steady_clock::now();
    for (const QString& id : asked) found += voice.voiceStateFor(id).empty() ? 0 : 1;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - lookupStart).count();
    if (round == 0 || took < lookupSeconds) lookupSeconds = took;
    if (found != lookups) std::printf("lookups that found nobody: %d\n", lookups - found);
  }

  Figures f;
  f.eventsPerSecond = events / seconds;
  f.lookupNs = lookupSeconds * 1e9 / lookups;
  f.allocationsPerEvent = double(all) / events;
  f.storedPerEvent = double(stored) / events;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // --smoke (the ctest run) sends few, to show the bench still builds and runs.
  const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
  const int events = smoke ? 2'000 : 100'000;
  const int lookups = smoke ? 2'000 : 200'000;
  // A first pass warms the allocator and the caches for both. Then three
  // runs of each, taken in turns, and the fastest of each counts: the
  // machine's other work only ever adds time, and in turns it cannot favour
  // one of the two.
  run(50, 5, events / 10, lookups / 10);
  Figures small;
  Figures large;
  for (int round = 0; round < (smoke ? 1 : 3); ++round) {
    const Figures s = run(50, 5, events, lookups);
    const Figures l = run(5'000, 50, events, lookups);
    if (round == 0 || s.eventsPerSecond > small.eventsPerSecond) small = s;
    if (round == 0 || l.eventsPerSecond > large.eventsPerSecond) large = l;
  }

  std::printf("small: %d events over 50 people in 5 channels: %.0f events/s, lookup %.1f ns\n", events,
              small.eventsPerSecond, small.lookupNs);
  std::printf("large: %d events over 5,000 people in 50 channels: %.0f events/s, lookup %.1f ns\n", events,
              large.eventsPerSecond, large.lookupNs);
  std::printf("large allocations per event: %.2f = stored record %.2f + the rest %.2f\n", large.allocationsPerEvent,
              large.storedPerEvent, large.allocationsPerEvent - large.storedPerEvent);
  std::printf("events_per_s_small=%.0f\n", small.eventsPerSecond);
  std::printf("events_per_s_large=%.0f\n", large.eventsPerSecond);
  std::printf("events_ratio=%.2f\n", large.eventsPerSecond / small.eventsPerSecond);
  std::printf("lookup_ns_small=%.1f\n", small.lookupNs);
  std::printf("lookup_ns_large=%.1f\n", large.lookupNs);
  std::printf("lookup_ratio=%.2f\n", large.lookupNs / small.lookupNs);
  std::printf("allocations_per_event_large=%.2f\n", large.allocationsPerEvent);
  return 0;
}
