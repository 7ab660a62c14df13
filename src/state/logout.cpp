// logout and sessionRevoked: everything that belongs to the account on this
// computer is forgotten, in a fixed order.
#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "services/push/mobile_push.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/home/home_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

QCoro::Task<void> KivoraState::logout(bool server) {
  QPointer<KivoraState> self(this);
  // Before the first wait: message work of the account resuming meanwhile
  // finds its generation stale, and nothing awaited below reads the
  // account's settings or finishes a social sign-in into the ending session.
  messages().forgetAccount();
  // A typing-style request of this session that answers meanwhile finds no
  // controller.
  community()._resetTypingStyle();
  desktop().forgetAccount();
  desktop().removePreferencesStartingWith(QStringLiteral("store_catalog_v1:"));
  session().abandonSocialLogin();
  const QString signedOutId = session().user() ? session().user()->id() : QString();
  co_await alerts_->clearPrivateCache();
  if (!self) co_return;
  // The push registration, the call and the voice channel are released on
  // the service while the session still holds; the areas' forgetAccount()
  // below only clears memory.
  co_await desktop().mobilePush().detach(server);
  if (!self) co_return;
  co_await voice().hangUp();
  if (!self) co_return;
  co_await voice()._clearIncoming();
  if (!self) co_return;
  co_await gateway_->disconnect();
  if (!self) co_return;
  co_await voice().leaveVoice();
  if (!self) co_return;
  // The service ends the refresh token while it is still held.
  std::exception_ptr revokeFailure;
  if (server) {
    try {
      co_await session().revokeOnService();
    } catch (...) {
      revokeFailure = std::current_exception();
    }
    if (!self) co_return;
  }
  co_await vault_->write(std::nullopt);
  if (!self) co_return;
  // The tokens and the user go once the vault and the service forgot the
  // session; from here on every step runs signed out.
  session().forgetAccount();
  QCoro::Task<void> forgetting = forgetAccountInAreas(signedOutId);
  co_await std::move(forgetting);
  if (!self) co_return;
  notifyListeners();
  if (revokeFailure) std::rethrow_exception(revokeFailure);
}

QCoro::Task<void> KivoraState::forgetAccountInAreas(QString signedOutId) {
  QPointer<KivoraState> self(this);
  // With the user gone no event adds to the lists again; they go before the
  // waits below so that nothing renders the old account's communities.
  community().forgetAccount();
  // The pulse stops refreshing and the feed goes with the account: the next
  // user asks for sessions of their own.
  home().forgetAccount();
  QCoro::Task<void> clearing = desktop().clearBadge();
  co_await std::move(clearing);
  if (!self) co_return;
  if (!signedOutId.isEmpty())
    desktop().removePreferencesStartingWith(QStringLiteral("messages.") + signedOutId + QLatin1Char('.'));
  QCoro::Task<void> scanning = voice().setActivityScanning(false);
  co_await std::move(scanning);
  if (!self) co_return;
  // What is left of the account in each area goes; messages and settings
  // again, for what arrived while the steps above waited. The local copy of
  // the settings is written last, from what is left.
  messages().forgetAccount();
  navigation().forgetAccount();
  voice().forgetAccount();
  desktop().forgetAccount();
  desktop()._writeLocalSettings();
}

QCoro::Task<void> KivoraState::sessionRevoked() {
  QPointer<KivoraState> self(this);
  // A held sanction shows at once: the restricted page replaces the frame
  // before the logout's waits, and comes back once the logout cleared it.
  const std::optional<Json> held = session().sanction();
  if (held) session().holdSanctionDuringRevocation();
  try {
    co_await logout(false);
  } catch (...) {
    // The local end of the session completes regardless.
  }
  if (!self) co_return;
  // A logout that failed half-way must still leave nothing of the voice side.
  voice().forgetAccount();
  desktop().forgetMicrophoneGain();
  session().endRevokedSession(held);
  notifyListeners();
}

}  // namespace kivora
