// logout and sessionRevoked: everything that belongs to the account on this
// computer is forgotten, in a fixed order.
#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "services/push/mobile_push.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

QCoro::Task<void> KivoraState::logout(bool server) {
  QPointer<KivoraState> self(this);
  // 1: before the first wait, so that message work of the account resuming
  // meanwhile finds its generation stale and the badge has no summary left.
  messages().forgetAccount();
  _resetTypingStyle();
  // 5: the account's settings go before anything waits; only what belongs to
  // this computer stays.
  desktop().forgetAccount();
  // 6
  co_await _removePreferencesStartingWith(QStringLiteral("store_catalog_v1:"));
  if (!self) co_return;
  // 7
  session().abandonSocialLogin();
  // 8
  const QString signedOutId = session().user() ? session().user()->id() : QString();
  // 10
  co_await alerts->clearPrivateCache();
  if (!self) co_return;
  // 11
  co_await desktop().mobilePush().detach(server);
  if (!self) co_return;
  // The call and the voice channel are released on the service while the
  // session still holds; voice().forgetAccount() below only clears memory.
  co_await voice().hangUp();
  if (!self) co_return;
  co_await voice()._clearIncoming();
  if (!self) co_return;
  co_await gateway->disconnect();
  if (!self) co_return;
  co_await voice().leaveVoice();
  if (!self) co_return;
  // 13
  std::exception_ptr revokeFailure;
  if (server) {
    try {
      co_await session().revokeOnService();
    } catch (...) {
      revokeFailure = std::current_exception();
    }
    if (!self) co_return;
  }
  // 14
  co_await vault->write(std::nullopt);
  if (!self) co_return;
  // The tokens and the user go once the vault and the service forgot the
  // session; from here on every step runs signed out.
  session().forgetAccount();
  _resetTypingStyle();
  // 16
  guilds.clear();
  ++guildsRevision;
  setDms({});
  members.clear();
  ++membersRevision;
  relationships.clear();
  ++relationshipsRevision;
  _clearSocialInvitations();
  _clearGameMasterBadges();
  guildPreview.reset();
  _resetCommunityLive();
  // 17
  co_await desktop().clearBadge();
  if (!self) co_return;
  // 18
  presences.clear();
  // 19
  if (!signedOutId.isEmpty())
    co_await _removePreferencesStartingWith(QStringLiteral("messages.") + signedOutId + QLatin1Char('.'));
  if (!self) co_return;
  co_await voice().setActivityScanning(false);
  if (!self) co_return;
  // What is left of the account in each area goes; messages and settings
  // again, for what arrived while the steps above waited.
  messages().forgetAccount();
  community().forgetAccount();
  navigation().forgetAccount();
  voice().forgetAccount();
  desktop().forgetAccount();
  desktop()._writeLocalSettings();
  notifyListeners();
  if (revokeFailure) std::rethrow_exception(revokeFailure);
}

QCoro::Task<void> KivoraState::sessionRevoked() {
  QPointer<KivoraState> self(this);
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
