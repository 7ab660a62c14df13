#pragma once
// A signed-in KivoraState on FakeClock for the dispatcher's tests: two guilds
// and two direct messages, guild "g1" and its channel "c1" open on the chat
// page, and recording doubles of every area the dispatcher hands work to.
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/fake/fake_token_vault.h"
#include "platform/preferences.h"
#include "state/built_in_texts.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fakes/fake_gateway_transport.h"
#include "support/fakes/fake_typing_style.h"
#include "support/fakes/fake_voice.h"
#include "support/fakes/fake_call_engine.h"
#include "support/fakes/fake_desktop_alerts.h"
#include "support/fakes/fake_desktop_updater.h"
#include "support/session_replies.h"

namespace kivora::test {

inline void loadBuiltInTexts(KivoraState& state) { state.loadBundledTexts(); }

// Each hand-over as "operation" or "operation:argument", in arrival order.
class RecordingNeighbours final : public NeighbourOperations {
 public:
  QCoro::Task<void> refreshUnreadSummary(KivoraState&) override { return note(QStringLiteral("refreshUnreadSummary")); }

  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

  QStringList calls;

 private:
  QCoro::Task<void> note(QString call) {
    calls << call;
    co_return;
  }
};

struct DispatchHarness {
  // A test that reads what the state writes to the gateway passes its own
  // transport; by default the gateway's connections never open. `more`
  // fills further services.
  // `apiBase` is where the REST client goes: a closed port unless a test
  // answers there itself.
  explicit DispatchHarness(GatewayTransport* gatewayTransport = nullptr,
                           std::function<void(KivoraServices&)> more = {},
                           QString apiBase = QStringLiteral("http://127.0.0.1:9/api/v1")) {
    auto api = std::make_unique<HttpApi>(apiBase, clock);
    SocketGateway::Dependencies deps;
    deps.clock = &clock;
    deps.transport = gatewayTransport ? gatewayTransport : &transport;
    auto gw = std::make_unique<SocketGateway>(QStringLiteral("ws://127.0.0.1:9/gateway"), deps);
    KivoraServices services;
    services.clock = &clock;
    auto n = std::make_unique<RecordingNeighbours>();
    neighbours = n.get();
    services.neighbours = std::move(n);
    auto a = std::make_unique<FakeDesktopAlerts>();
    alerts = a.get();
    services.alerts = std::move(a);
    auto c = std::make_unique<FakeCallEngine>();
    calls = c.get();
    services.callEngine = std::move(c);
    services.updater = std::make_unique<FakeDesktopUpdater>();
    services.systemLocaleTag = [] { return QStringLiteral("en-US"); };
    services.qaProfile = [] { return true; };
    const QString preferencesPath = dir.filePath(QStringLiteral("p.json"));
    services.openPreferences = [preferencesPath] {
      return std::make_unique<Preferences>(preferencesPath, QStringLiteral("kivora."));
    };
    services.typingStyle = [this] {
      return std::make_unique<FakeTypingStyle>(&styleInvalidations, &styleDisposals);
    };
    if (more) more(services);
    auto v = std::make_unique<FakeVoice>();
    voice = v.get();
    state = std::make_unique<KivoraState>(std::move(api), std::move(gw), std::make_unique<FakeTokenVault>(),
                                          std::move(v), std::move(services));
    // The tables start-up loads, so a text a handler shows is what a person reads.
    loadBuiltInTexts(*state);
    QObject::connect(state.get(), &KivoraState::notified, [this] { ++notifications; });
    for (ValueSignal<int>* s : {state->presenceSignal(), state->typingSignal(), state->unreadSignal()})
      QObject::connect(s, &ValueSignalBase::changed, [this, s] { order << s; });
    signIn();
    seed();
    // The scene's own selection is not what a test counts.
    notifications = 0;
    membersAtStart = state->community().membersRevision();
  }
  ~DispatchHarness() {
    if (state && !state->disposed()) state->dispose();
  }

  void signIn(const QString& id = QStringLiteral("1")) {
    await(state->session().acceptSession(localSession(id, Json{{"username", "me"}}, QStringLiteral("family-a")), false));
  }

  void seed() {
    Json g1 = {{"id", "g1"},
               {"name", "First"},
               {"owner_id", "9"},
               {"roles", Json::array({{{"id", "g1"}, {"name", "@everyone"}, {"permissions", "3"}}})},
               {"channels", Json::array({{{"id", "c1"}, {"guild_id", "g1"}, {"type", "text"}, {"last_message_id", "10"}},
                                         {{"id", "c2"}, {"guild_id", "g1"}, {"type", "text"}, {"last_message_id", "20"}},
                                         {{"id", "v1"}, {"guild_id", "g1"}, {"type", "voice"}},
                                         {{"id", "s1"}, {"guild_id", "g1"}, {"type", "stage"}}})}};
    Json g2 = {{"id", "g2"},
               {"name", "Second"},
               {"channels", Json::array({{{"id", "c3"}, {"guild_id", "g2"}, {"type", "text"}}})}};
    state->community().setGuilds({Guild(g1), Guild(g2)});
    state->community().setDms(
        {Json{{"id", "d1"}, {"type", "dm"}, {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}})}},
         Json{{"id", "d2"},
              {"type", "group_dm"},
              {"name", "Group"},
              {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}, {{"id", "3"}}})}}});
    openGuildChannel(0, 0);
  }

  // Opens a channel of a listed guild, or a direct message, as the user's
  // selection does.
  void openGuildChannel(int guildIndex, int channelIndex) {
    const Guild g = state->community().guilds()[guildIndex];
    await(state->navigation().selectGuild(g.id()));
    await(state->navigation().selectChannel(g.channels()[channelIndex]));
  }
  void openDm(int index) {
    await(state->navigation().selectGuild(QString()));
    await(state->navigation().selectChannel(state->community().dms()[index]));
  }

  void send(const char* name, Json d = Json::object()) { state->_gateway(Json{{"t", name}, {"s", ++seq}, {"d", std::move(d)}}); }
  // The next turn of the event loop: the coalesced flush runs.
  void frame() { clock.flush(); }
  // Where the open state keeps what notifications and signals did so far.
  void resetCounts() {
    frame();
    notifications = 0;
    order.clear();
    badgeGeneration = state->community().badgeRefreshGeneration();
    membersAtStart = state->community().membersRevision();
  }
  int steps(ValueSignal<int>* s) const { return static_cast<int>(order.count(s)); }

  Json channelMap(const QString& id) const {
    for (const Guild& g : state->community().guilds())
      for (const Channel& c : g.channels())
        if (c.id() == id) return c.json();
    for (const Channel& c : state->community().dms())
      if (c.id() == id) return c.json();
    return nullptr;
  }
  // Typing styles on, as a READY with the capability turns them on (carrying
  // the lists held now), and the controller made by its first use. The open
  // guild and channel are held by id, so they stay open over the new lists.
  void useTypingStyle() {
    Json guilds = Json::array();
    for (const Guild& g : state->community().guilds()) guilds.push_back(g.json());
    Json dms = Json::array();
    for (const Channel& c : state->community().dms()) dms.push_back(c.json());
    send("READY", {{"guilds", guilds}, {"dms", dms}, {"capabilities", {{"digitando_v1", true}}}});
    frame();
    state->community().typingStyle();
  }
  void usePreferences() {
    state->openPreferences();
  }

  FakeClock clock;
  FakeGatewayTransport transport;
  QTemporaryDir dir;
  RecordingNeighbours* neighbours = nullptr;
  FakeDesktopAlerts* alerts = nullptr;
  FakeCallEngine* calls = nullptr;
  FakeVoice* voice = nullptr;
  std::unique_ptr<KivoraState> state;
  int notifications = 0;
  // The members revision once the scene's guild was opened, and again at
  // every resetCounts.
  qint64 membersAtStart = 0;
  // The badge refresh generation at the last resetCounts (the sign-in steps
  // it once).
  qint64 badgeGeneration = 0;
  int styleInvalidations = 0;
  int styleDisposals = 0;
  QList<ValueSignal<int>*> order;
  qint64 seq = 0;
};

inline Json message(const char* id, const char* channel, const char* author, const char* at, Json extra = Json::object()) {
  Json m = {{"id", id}, {"channel_id", channel}, {"author", {{"id", author}}}, {"content", "hi"}, {"created_at", at}};
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

}  // namespace kivora::test
