// The parts of other areas' operations that session changes rely on: what
// a sign-in, a refresh or a sign-out must reset in the typing styles, the
// message context, invitations, badges and community caches.
// Each area grows its own file around these as it is built.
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

void KivoraState::_applyNotificationCatalog() {}

void KivoraState::open(const QString& target) {
  ++_navigationGeneration;
  page = target;
  notifyListeners();
}

}  // namespace kivora
