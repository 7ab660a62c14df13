#pragma once
// The scene the voice tests start from: a signed-in state (user "1") whose
// REST client talks to a FakeRest, the preference store open, the bundled
// texts, and:
//   g1 "First"   owner "9", "@everyone" may do everything up to voice
//                moderation (1023): c1 text (open), v1 and v2 voice, s1 stage
//   g2 "Second"  "@everyone" may only view and send (3): c3 text, v3 voice
//   d1 a direct message with user "2", d2 a group with "2" and "3"
// The service answers a voice join with the ownership "own-1" and a call
// start with call "k1" in d1, where the user still has to accept.
#include <QCoreApplication>
#include <exception>
#include <memory>

#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "state/voice/voice_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {

inline Json voiceRole(const char* guildId, const char* permissions) {
  return Json{{"id", guildId}, {"name", "@everyone"}, {"permissions", permissions}};
}

// A participant row of the facade.
inline VoicePerson person(const char* id, const char* name, bool speaking = false, bool muted = false) {
  VoicePerson p;
  p.id = QString::fromLatin1(id);
  p.name = QString::fromLatin1(name);
  p.speaking = speaking;
  p.muted = muted;
  return p;
}

// A share of `source` as the screen-share dialog asks for it.
inline ShareRequest shareOf(const char* source, bool broadcast = false, const char* quality = "720p30") {
  ShareRequest r;
  r.source = QString::fromLatin1(source);
  r.broadcast = broadcast;
  r.quality = QString::fromLatin1(quality);
  return r;
}

// A task the test started and looks at later.
struct Running {
  std::shared_ptr<bool> done = std::make_shared<bool>(false);
  std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
};

class VoiceScene {
 public:
  explicit VoiceScene(StateFixtureOptions options = {}) : h(withRest(std::move(options), rest)) {
    h.usePreferences();
    if (h.state->session().user()) seed();
    answerDefaults();
    h.resetCounts();
  }

  KivoraState& s() const { return *h.state; }
  VoiceArea& voice() const { return h.state->voice(); }

  void seed() {
    Json g1 = {{"id", "g1"},
               {"name", "First"},
               {"owner_id", "9"},
               {"roles", Json::array({voiceRole("g1", "1023")})},
               {"channels", Json::array({{{"id", "c1"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "general"}},
                                         {{"id", "v1"}, {"guild_id", "g1"}, {"type", "voice"}, {"name", "talk"}},
                                         {{"id", "v2"}, {"guild_id", "g1"}, {"type", "voice"}, {"name", "more"}},
                                         {{"id", "s1"}, {"guild_id", "g1"}, {"type", "stage"}, {"name", "stage"}}})}};
    Json g2 = {{"id", "g2"},
               {"name", "Second"},
               {"owner_id", "8"},
               {"roles", Json::array({voiceRole("g2", "3")})},
               {"channels", Json::array({{{"id", "c3"}, {"guild_id", "g2"}, {"type", "text"}, {"name", "general"}},
                                         {{"id", "v3"}, {"guild_id", "g2"}, {"type", "voice"}, {"name", "quiet"}}})}};
    s().community().setGuilds({Guild(g1), Guild(g2)});
    s().community().setDms({Json{{"id", "d1"},
                                 {"type", "dm"},
                                 {"recipients", Json::array({{{"id", "1"}, {"display_name", "Me"}},
                                                             {{"id", "2"}, {"display_name", "Ana"}}})}},
                            Json{{"id", "d2"},
                                 {"type", "group_dm"},
                                 {"name", "Group"},
                                 {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}, {{"id", "3"}}})}}});
    h.openGuildChannel(0, 0);
  }

  void answerDefaults() {
    rest.on("POST", "/voice/join",
            {{"channel_id", "v1"},
             {"media_ownership_id", "own-1"},
             {"mode", "sfu"},
             {"limits", {{"max_screen", "1080p60"}}}});
    rest.on("POST", "/calls",
            {{"call", callRecord("k1", "d1", "ringing")},
             {"media_ownership_id", "own-c"},
             {"ice", {{"servers", Json::array()}}}});
    rest.on("POST", "/calls/k1/accept", {{"peers", Json::array({"2"})}});
    rest.on("GET", "/calls/ice", {{"servers", Json::array({{{"urls", "stun:127.0.0.1"}}})}});
  }

  // A call record in `channel` whose own participant has `myState`, with
  // user "2" joined.
  static Json callRecord(const char* id, const char* channel, const char* myState) {
    return Json{{"id", id},
                {"channel_id", channel},
                {"participants",
                 Json::array({{{"user_id", "1"}, {"state", myState}}, {{"user_id", "2"}, {"state", "joined"}}})}};
  }

  // The listed channel with that id (a guild channel read for user "1").
  Channel channel(const QString& id) const {
    for (const Guild& g : s().community().guilds())
      for (const Channel& c : g.channels())
        if (c.id() == id) return Channel(c.shared(), QStringLiteral("1"));
    for (const Channel& c : s().community().dms())
      if (c.id() == id) return c;
    ADD_FAILURE() << "no channel " << id.toStdString();
    return Channel();
  }

  // Joins and waits until the join and what runs after it settled: its
  // first voice state reached the service.
  void join(const QString& id) {
    const int reports = rest.count("POST", "/voice/state");
    await(voice().joinVoice(channel(id)));
    if (voice().voiceChannel() && !voice().joiningVoice())
      waitUntil([&] { return rest.count("POST", "/voice/state") > reports; }, 5000);
    settle();
  }

  // Starts a task and lets it run up to its first wait.
  Running start(QCoro::Task<void>&& task) {
    Running r;
    auto run = [](QCoro::Task<void> task, Running r) -> QCoro::Task<void> {
      try {
        co_await std::move(task);
      } catch (...) {
        *r.failure = std::current_exception();
      }
      *r.done = true;
    };
    detach(run(std::move(task), r), "test");
    return r;
  }
  bool finished(const Running& r, int ms = 5000) {
    return waitUntil([&] { return *r.done; }, ms);
  }

  // The gateway comes up on the fixture's transport and resumes, so what the
  // state sends reaches transport.last().
  void connectGateway() {
    s().gateway().connect(QStringLiteral("access-1"));
    h.clock.flush();
    ASSERT_TRUE(h.transport.last());
    h.transport.last()->accept();
    h.transport.last()->deliver(Json{{"op", "hello"}, {"d", {{"interval", 1000}}}});
    h.transport.last()->deliver(Json{{"t", "RESUMED"}, {"s", 1}, {"d", Json::object()}});
    h.frame();
    ASSERT_TRUE(s().gateway().isConnected());
    h.transport.last()->clearSent();
  }

  // Lets the answers in flight arrive and the frame run.
  void settle(int rounds = 30) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
    h.frame();
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
  }
  bool arrived(const char* method, const QString& path, int n = 1) {
    return waitUntil([&] { return rest.waiting(method, path) >= n; }, 5000);
  }

  FakeRest rest;
  StateFixture h;

 private:
  static StateFixtureOptions withRest(StateFixtureOptions options, FakeRest& rest) {
    options.apiBase = rest.apiBase();
    options.texts = true;
    return options;
  }
};

}  // namespace kivora::test
