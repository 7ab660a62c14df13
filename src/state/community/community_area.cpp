/*
 * Builds, empties and shuts down the area that holds one account's guilds, contacts and typing
 * people. forgetAccount runs forgetSessionCaches first and then clears the account's own lists,
 * while dispose only stops timers and typing styles. Cleared guilds, members and relationships
 * step their own revision counters before the shared one.
 */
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
  _dmRecipientRequests_.clear();
  _linkPreviewOrder_.clear();
  _linkPreviewIndex_.clear();
  revision().step();
}

void CommunityArea::dispose() {
  _resetTypingStyle();
  _invitationExpiryTimer_.cancel();
  // The clock holds the pending timers, so they are cancelled there before their ids are dropped.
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

}  // namespace kivora
