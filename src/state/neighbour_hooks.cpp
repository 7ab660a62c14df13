// The parts of other areas' operations that session changes rely on: what
// a sign-in, a refresh or a sign-out must reset in the typing styles, the
// message context, invitations, badges, community caches, calls and voice.
// Each area grows its own file around these as it is built.
#include <QDebug>
#include <typeinfo>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/kivora_state.h"

namespace kivora {

void KivoraState::_resetTypingStyle() {
  ++_typingStyleGeneration;
  if (_typingStyle) {
    _typingStyle->dispose();
    _typingStyle.reset();
  }
}

void KivoraState::_clearMessageContext() {
  messageContext.reset();
  _messageContextTarget.reset();
  loadingMessageContext = false;
}

void KivoraState::_clearSocialInvitations() {
  socialInvitations.clear();
  socialInvitationsLoaded.reset();
  loadingSocialInvitations = false;
  socialInvitationsFailed = false;
  openInvitation.reset();
  shownInvitation.reset();
  loadingInvitation = false;
  invitationFailed = false;
  invitationBanner.reset();
  ++_invitationsGeneration;
  ++_invitationGeneration;
  _invitationExpiryTimer.cancel();
}

void KivoraState::_clearGameMasterBadges() {
  _gameMasterBadges.clear();
  ++_badgeRefreshGeneration;
}

void KivoraState::_resetCommunityLive() {
  _activeThread.reset();
  threadChannels.clear();
  pollsUnavailable = false;
  onboarding.clear();
  _onboardingPrompted.clear();
  _onboardingGenerations.clear();
  _onboardingLoading.clear();
}

void KivoraState::_restoreStatusDuration() {
  // A time-limited status belongs to the status area; a new session starts
  // without a running one.
  _statusTimer.cancel();
}

void KivoraState::_configureDucking() {
  if (!services_.duckingSupported) return;
  audioDucking();
}

void KivoraState::_voiceChanged() { notifyListeners(); }

void KivoraState::_noiseChanged() {
  if (_disposed) return;
  detach(voiceEngine->configure(object(field(settings, "voice"))), "voice options");
}

void KivoraState::_applyNotificationCatalog() {}

void KivoraState::_applySavedSounds() {}

void KivoraState::open(const QString& target) {
  ++_navigationGeneration;
  page = target;
  notifyListeners();
}

QCoro::Task<void> KivoraState::_hangUp(bool server) {
  QPointer<KivoraState> self(this);
  if (!call) {
    co_await callEngine_->close();
    co_return;
  }
  const QString id = stringAt(*call, "id");
  const std::optional<QString> ownership = heldMediaOwnership;
  call.reset();
  heldMediaOwnership.reset();
  _pendingCallSignals.clear();
  _ringTimer.cancel();
  co_await callEngine_->close();
  if (!self) co_return;
  if (page == QLatin1String("call")) page = QStringLiteral("chat");
  notifyListeners();
  if (server && !id.isEmpty()) {
    Json body = Json::object();
    if (ownership) body["media_ownership_id"] = ownership->toStdString();
    const QStringList leavePath = {QStringLiteral("calls"), id, QStringLiteral("leave")};
    try {
      co_await api->request(QStringLiteral("POST"), apiPath(leavePath), body);
    } catch (...) {
      // The service ends an abandoned call by itself.
    }
  }
}

QCoro::Task<void> KivoraState::hangUp() {
  QPointer<KivoraState> self(this);
  std::function<QCoro::Task<void>()> step = [self]() -> QCoro::Task<void> {
    if (self) co_await self->_hangUp(true);
  };
  QCoro::Task<void> queued = _mediaChain.run(std::move(step));
  co_await std::move(queued);
}

QCoro::Task<void> KivoraState::_clearIncoming() {
  incomingCall.reset();
  _ringTimer.cancel();
  notifyListeners();
  co_return;
}

QCoro::Task<void> KivoraState::leaveVoice(bool) {
  QPointer<KivoraState> self(this);
  ++_voiceGeneration;
  _voiceActivityTimer.cancel();
  _thumbnailTimer.cancel();
  pushToTalk->stop();
  const bool joined = voiceChannel.has_value();
  voiceChannel.reset();
  joiningVoice = false;
  if (joined) heldMediaOwnership.reset();
  screen = false;
  video = false;
  notifyListeners();
  try {
    co_await voiceEngine->leave();
  } catch (const std::exception& e) {
    qDebug().noquote() << "Kivora voice leave failed:" << typeid(e).name();
  }
  if (!self) co_return;
}

}  // namespace kivora
