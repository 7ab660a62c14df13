#pragma once
// The scene the messaging tests start from: a signed-in state whose REST
// client talks to a FakeRest, with the preference store open and two guilds
// and two direct messages listed (nothing open yet):
//   g1 "First"  owner "9", "@everyone" may view and send (3):
//               c1, c2 text; v1 voice; a1 age-restricted text
//   g2 "Second" "@everyone" may view and send: c3 text
//   d1 a direct message with user "2" (named, so nothing completes it), d2 a
//      group with "2" and "3"
#include <QCoreApplication>

#include "model/async/detach.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {

inline Json everyoneRole(const char* guildId, const char* permissions) {
  return Json{{"id", guildId}, {"name", "@everyone"}, {"permissions", permissions}};
}

class MessagingScene {
 public:
  explicit MessagingScene(StateFixtureOptions options = {}) : h(withRest(std::move(options), rest)) {
    h.usePreferences();
    if (h.state->session().user()) seed();
    h.resetCounts();
  }

  KivoraState& s() const { return *h.state; }
  NavigationArea& nav() const { return h.state->navigation(); }
  MessagesArea& msgs() const { return h.state->messages(); }
  CommunityArea& community() const { return h.state->community(); }

  void seed() {
    Json g1 = {
        {"id", "g1"},
        {"name", "First"},
        {"owner_id", "9"},
        {"roles", Json::array({everyoneRole("g1", "3")})},
        {"channels",
         Json::array(
             {{{"id", "c1"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "general"}},
              {{"id", "c2"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "two"}},
              {{"id", "v1"}, {"guild_id", "g1"}, {"type", "voice"}, {"name", "talk"}},
              {{"id", "a1"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "late"}, {"age_restricted", true}}})}};
    Json g2 = {{"id", "g2"},
               {"name", "Second"},
               {"owner_id", "8"},
               {"roles", Json::array({everyoneRole("g2", "3")})},
               {"channels", Json::array({{{"id", "c3"}, {"guild_id", "g2"}, {"type", "text"}, {"name", "general"}}})}};
    community().setGuilds({Guild(g1), Guild(g2)});
    community().setDms(
        {Json{
             {"id", "d1"},
             {"type", "dm"},
             {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}, {"username", "two"}, {"avatar_url", nullptr}}})}},
         Json{{"id", "d2"},
              {"type", "group_dm"},
              {"name", "Group"},
              {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}, {{"id", "3"}}})}}});
  }

  // The listed channel or guild with that id (a guild channel carries the
  // signed-in user as its viewer).
  Channel channel(const QString& id) const {
    for (const Guild& g : community().guilds())
      for (const Channel& c : g.channels())
        if (c.id() == id) return Channel(c.shared(), QStringLiteral("1"));
    for (const Channel& c : community().dms())
      if (c.id() == id) return c;
    ADD_FAILURE() << "no channel " << id.toStdString();
    return Channel();
  }
  Guild guild(const QString& id) const {
    for (const Guild& g : community().guilds())
      if (g.id() == id) return g;
    ADD_FAILURE() << "no guild " << id.toStdString();
    return Guild();
  }

  // Opens the guild of a channel (none for a direct message) when another is
  // open, then the channel unless the guild opened on it, as the user's
  // clicks do, and waits for both.
  void open(const QString& channelId) {
    const Channel c = channel(channelId);
    if (c.guildId() != nav().guildId() || (c.guildId().isEmpty() && nav().channelId().isEmpty()))
      await(nav().selectGuild(c.guildId()));
    if (nav().channelId() != channelId) await(nav().selectChannel(c));
    settle();
  }
  // Starts a task and lets it run up to its first wait.
  template <typename T>
  static void start(QCoro::Task<T>&& task) {
    detach(std::move(task), "test");
  }
  // Lets the answers in flight arrive.
  void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
    h.frame();
  }
  bool arrived(const char* method, const QString& path, int n = 1) {
    return waitUntil([&] { return rest.waiting(method, path) >= n; }, 5000);
  }
  QStringList ids(const QList<Message>& list) const {
    QStringList out;
    for (const Message& m : list) out << m.id();
    return out;
  }
  QStringList held(const QString& channelId) const { return ids(msgs().messageCache().value(channelId)); }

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
