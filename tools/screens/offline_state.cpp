/*
 * Assembles a state from a real HTTP client and gateway, a fake token vault and standby defaults,
 * then opens its preferences and loads its texts before handing it over. The caller owns the state
 * and must keep the clock alive longer, since the services and the gateway hold its address.
 */
#include "offline_state.h"

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/fake/fake_token_vault.h"
#include "platform/preferences.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/built_in_texts.h"

namespace kivora {

std::unique_ptr<KivoraState> offlineState(FakeClock& clock, const QString& prefsPath, const QString& localeTag,
                                          const QString& apiBase, std::function<void(KivoraServices&)> more,
                                          std::unique_ptr<AdaptiveVoice> voice) {
  auto api = std::make_unique<HttpApi>(apiBase, clock);
  SocketGateway::Dependencies deps;
  deps.clock = &clock;
  auto gw = std::make_unique<SocketGateway>(QStringLiteral("ws://127.0.0.1:9/gateway"), deps);
  KivoraServices services;
  services.clock = &clock;
  services.systemLocaleTag = [localeTag] { return localeTag; };
  services.qaProfile = [] { return true; };
  // The path is captured by value because the callable is kept in the services beyond this call.
  services.openPreferences = [prefsPath] {
    return std::make_unique<Preferences>(prefsPath, QStringLiteral("kivora."));
  };
  // Runs after the defaults are set, so it can replace them, and before the services are moved
  // into the state.
  if (more) more(services);
  auto state = std::make_unique<KivoraState>(std::move(api), std::move(gw), std::make_unique<FakeTokenVault>(),
                                             voice ? std::move(voice) : std::make_unique<StandbyVoice>(),
                                             std::move(services));
  state->openPreferences();
  state->loadBundledTexts();
  return state;
}

}  // namespace kivora
