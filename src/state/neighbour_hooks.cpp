// The parts of other areas' operations that session changes rely on: what
// a sign-in, a refresh or a sign-out must reset in the typing styles,
// invitations, badges and community caches, and the open thread. Each area
// grows its own file around these as it is built.
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

ThreadConversation* KivoraState::activeThread() const {
  if (!_activeThread) return nullptr;
  const QString& open = navigation().channelId();
  if (open.isEmpty()) return nullptr;
  return _activeThread->root.channelId() == open ? _activeThread.get() : nullptr;
}

void KivoraState::_resetTypingStyle() {
  ++_typingStyleGeneration;
  if (_typingStyle) {
    _typingStyle->dispose();
    _typingStyle.reset();
  }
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

void KivoraState::_applyNotificationCatalog() {}

}  // namespace kivora
