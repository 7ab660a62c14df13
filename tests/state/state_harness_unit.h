#pragma once
// A KivoraState on FakeClock with no service behind it: the REST client
// points at a closed loopback port and the gateway never connects.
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
#include "support/fakes/fake_desktop_updater.h"
#include "support/session_replies.h"

namespace kivora::test {

struct UnitState {
  // `more` fills further services (fakes of the areas a test watches);
  // `apiBase` is where the REST client goes (a closed port unless a test
  // answers there itself).
  explicit UnitState(QString locale = QStringLiteral("en-US"), std::function<void(KivoraServices&)> more = {},
                     QString apiBase = QStringLiteral("http://127.0.0.1:9/api/v1")) {
    auto api = std::make_unique<HttpApi>(apiBase, clock);
    SocketGateway::Dependencies deps;
    deps.clock = &clock;
    deps.transport = &transport;
    auto gw = std::make_unique<SocketGateway>(QStringLiteral("ws://127.0.0.1:9/gateway"), deps);
    auto vaultOwned = std::make_unique<FakeTokenVault>();
    vault = vaultOwned.get();
    KivoraServices services;
    services.clock = &clock;
    auto updaterOwned = std::make_unique<FakeDesktopUpdater>();
    updater = updaterOwned.get();
    services.updater = std::move(updaterOwned);
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    services.openPreferences = [path] { return std::make_unique<Preferences>(path, QStringLiteral("kivora.")); };
    services.systemLocaleTag = [locale] { return locale; };
    services.qaProfile = [] { return true; };
    if (more) more(services);
    state = std::make_unique<KivoraState>(std::move(api), std::move(gw), std::move(vaultOwned),
                                          std::make_unique<StandbyVoice>(), std::move(services));
  }
  ~UnitState() {
    if (state && !state->disposed()) state->dispose();
  }

  // Signs a user in locally, without the service: the session a sign-in
  // would have brought, not persisted.
  void signInLocally(const QString& id = QStringLiteral("1"), Json extra = Json::object(),
                     std::optional<QString> family = std::nullopt, const char* scope = nullptr) {
    await(state->session().acceptSession(localSession(id, extra, std::move(family), scope), false));
  }

  FakeClock clock;
  FakeGatewayTransport transport;
  QTemporaryDir dir;
  FakeTokenVault* vault = nullptr;
  FakeDesktopUpdater* updater = nullptr;
  std::unique_ptr<KivoraState> state;
};

}  // namespace kivora::test
