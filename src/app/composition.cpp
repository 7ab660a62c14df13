#include "app/composition.h"

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "model/build_settings.h"
#include "platform/linux/keyring_token_vault.h"
#include "platform/preferences.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/kivora_state.h"

namespace kivora {

std::unique_ptr<KivoraState> composeProductionState(MethodChannel desktopChannel, WindowManager* window) {
  // The QA profile keeps its preferences apart from the everyday one.
  if (qaRuntime()) Preferences::setPrefix(QStringLiteral("kivora.qa."));
  const BuildSettings& build = BuildSettings::current();
  auto api = std::make_unique<HttpApi>(build.apiBase);
  auto gateway = std::make_unique<SocketGateway>(build.gatewayUrl);
  auto voice = std::make_unique<StandbyVoice>();
  auto vault = std::make_unique<KeyringTokenVault>();
  KivoraServices services;
  services.alerts = std::make_unique<DesktopChannelAlerts>(desktopChannel);
  services.desktopChannel = desktopChannel;
  services.window = window;
  return std::make_unique<KivoraState>(std::move(api), std::move(gateway), std::move(vault), std::move(voice),
                                       std::move(services));
}

}  // namespace kivora
