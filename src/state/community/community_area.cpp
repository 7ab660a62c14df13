#include "state/community/community_area.h"

#include "state/kivora_state.h"

namespace kivora {

CommunityArea::CommunityArea(KivoraState& root, TypingStyleMaker makeTypingStyle)
    : StateArea(root), makeTypingStyle_(std::move(makeTypingStyle)) {
  _invitationExpiryTimer_.setClock(root.clock());
}

CommunityArea::~CommunityArea() = default;

void CommunityArea::forgetAccount() {
  forgetSessionCaches();
  forgetRail();
  guildPreview_.reset();
  guilds_.clear();
  ++guildsRevision_;
  setDms({});
  members_.clear();
  ++membersRevision_;
  relationships_.clear();
  ++relationshipsRevision_;
  presences_.clear();
  _clearTyping();
  _resetCommunityLive();
  revision().step();
}

void CommunityArea::dispose() {
  _resetTypingStyle();
  _invitationExpiryTimer_.cancel();
  for (TimerId id : std::as_const(_typingTimers_)) root().clock().cancel(id);
  _typingTimers_.clear();
}

void CommunityArea::touchLists() {
  ++membersRevision_;
  ++guildEmojisRevision_;
  ++guildsRevision_;
  ++dmsRevision_;
  ++relationshipsRevision_;
  revision().step();
}

// ---- what a session hands on ----------------------------------------------------

void CommunityArea::forgetSessionCaches() {
  _resetTypingStyle();
  forgetAttention();
  _clearSocialInvitations();
  _clearGameMasterBadges();
}

void CommunityArea::_clearGameMasterBadges() { ++_badgeRefreshGeneration_; }

void CommunityArea::_resetCommunityLive() {
  setActiveThread(nullptr);
  onboarding_.clear();
  threadChannels_.clear();
}

// ---- operations whose work comes with their own areas ------------------------------

QCoro::Task<void> CommunityArea::loadChatAttention(QString) { co_return; }

void CommunityArea::applyThreadSummary(const QString&, const QString&, const Json&) {}

void CommunityArea::applyPoll(const QString&, const QString&, const Json&) {}

void CommunityArea::applyAnnouncement(const QString&, const QString&, const Json&) {}

QCoro::Task<void> CommunityArea::loadOnboarding(QString, bool) { co_return; }

QCoro::Task<void> CommunityArea::hydrateDmRecipients() { co_return; }

void CommunityArea::refreshGameMasterBadges() {}

void CommunityArea::applyGameMasterBadge(const QString&, bool) { ++_badgeRefreshGeneration_; }

// A channel's thread list comes with the threads.
QCoro::Task<void> CommunityArea::loadChannelThreads(Channel) { co_return; }

// A thread's replies come with the threads.
QCoro::Task<void> CommunityArea::loadThread(std::shared_ptr<ThreadConversation>) { co_return; }


}  // namespace kivora
