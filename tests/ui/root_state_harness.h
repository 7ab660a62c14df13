#pragma once
// A KivoraState on FakeClock for the root view and the program entry: no
// service behind it (the REST client points at a closed loopback port, the
// gateway never connects), with a voice facade and a call presentation the
// test can switch, and a few helpers that put the state where a test needs
// it without the service.
#include <QTemporaryDir>
#include <memory>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/fake/fake_token_vault.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fakes/fake_gateway_transport.h"
#include "support/fakes/fake_voice.h"
#include "support/fakes/fake_call_presentation.h"
#include "support/fakes/fake_desktop_updater.h"
#include "support/session_replies.h"

namespace kivora::test {

struct RootState {
  RootState() {
    auto api = std::make_unique<HttpApi>(QStringLiteral("http://127.0.0.1:9/api/v1"), clock);
    SocketGateway::Dependencies deps;
    deps.clock = &clock;
    deps.transport = &transport;
    auto gw = std::make_unique<SocketGateway>(QStringLiteral("ws://127.0.0.1:9/gateway"), deps);
    auto vaultOwned = std::make_unique<FakeTokenVault>();
    vault = vaultOwned.get();
    auto voiceOwned = std::make_unique<FakeVoice>();
    voice = voiceOwned.get();
    auto presentationOwned = std::make_unique<FakeCallPresentation>();
    presentation = presentationOwned.get();
    KivoraServices services;
    services.clock = &clock;
    services.updater = std::make_unique<FakeDesktopUpdater>();
    services.callPresentation = std::move(presentationOwned);
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    services.openPreferences = [path] { return std::make_unique<Preferences>(path, QStringLiteral("kivora.")); };
    services.systemLocaleTag = [] { return QStringLiteral("en-US"); };
    services.qaProfile = [] { return true; };
    state = std::make_unique<KivoraState>(std::move(api), std::move(gw), std::move(vaultOwned),
                                          std::move(voiceOwned), std::move(services));
  }
  ~RootState() {
    if (state && !state->disposed()) state->dispose();
  }

  void initialize() { await(state->initialize()); }
  // `scope` "standing_only" signs in a restricted session.
  void signIn(const QString& id = QStringLiteral("1"), const char* scope = nullptr) {
    await(state->session().acceptSession(localSession(id, Json{{"username", "ana"}}, std::nullopt, scope), false));
  }
  // The service suspends the signed-in account: the sanction stays and the
  // session ends.
  void suspend() {
    state->_gateway(Json{{"t", "STANDING_UPDATE"}, {"d", {{"action", "suspend"}, {"kind", "suspension"}}}});
    waitUntil([this] { return !state->session().user(); }, 5000);
  }
  // Guilds with the given channels: {guild name, {{channel name, type}, ...}}.
  struct ChannelSpec {
    const char* name;
    const char* type;
  };
  struct GuildSpec {
    const char* name;
    std::vector<ChannelSpec> channels;
  };
  void setGuilds(const std::vector<GuildSpec>& specs) {
    QList<Guild> guilds;
    int nextChannel = 100;
    int nextGuild = 10;
    for (const GuildSpec& g : specs) {
      Json channels = Json::array();
      const std::string guildId = std::to_string(nextGuild++);
      for (const ChannelSpec& c : g.channels) {
        Json channel = {{"id", std::to_string(nextChannel++)}, {"guild_id", guildId}, {"name", c.name}};
        if (c.type) channel["type"] = c.type;
        channels.push_back(channel);
      }
      guilds.push_back(Guild(Json{{"id", guildId}, {"name", g.name}, {"channels", channels}}));
    }
    state->community().setGuilds(guilds);
  }
  void setDms(const QStringList& names) {
    std::vector<Json> dms;
    int next = 900;
    for (const QString& n : names) {
      const std::string id = std::to_string(next++);
      dms.push_back(Json{{"id", id},
                         {"type", "dm"},
                         {"recipients", Json::array({Json{{"id", "7" + id}, {"username", n.toStdString()}}})}});
    }
    state->community().setDms(dms);
  }
  void notify() { state->notifyListeners(); }

  FakeClock clock;
  FakeGatewayTransport transport;
  QTemporaryDir dir;
  FakeTokenVault* vault = nullptr;
  FakeVoice* voice = nullptr;
  FakeCallPresentation* presentation = nullptr;
  std::unique_ptr<KivoraState> state;
};

}  // namespace kivora::test
