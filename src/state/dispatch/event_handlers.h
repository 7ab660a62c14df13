#pragma once
// The handlers the event table names, one per event family's file, and the
// history each removal throws away before its handler runs. Internal to
// src/state/dispatch.
#include "state/dispatch/dispatch_internal.h"

namespace kivora::dispatch {

// The account as a whole (account_events.cpp).
bool onReady(KivoraState& s, const Frame& f);
bool onUserUpdate(KivoraState& s, const Frame& f);
bool onUserBadges(KivoraState& s, const Frame& f);
bool onSettings(KivoraState& s, const Frame& f);
bool onSessions(KivoraState& s, const Frame& f);
bool onStanding(KivoraState& s, const Frame& f);
bool onFamilyRequest(KivoraState& s, const Frame& f);
bool onNotification(KivoraState& s, const Frame& f);
bool onSessionRevoked(KivoraState& s, const Frame& f);

// Communities and contacts (guild_events.cpp).
bool onGuildUpsert(KivoraState& s, const Frame& f);
bool onGuildDelete(KivoraState& s, const Frame& f);
bool onGuildEvent(KivoraState& s, const Frame& f);
bool onOnboarding(KivoraState& s, const Frame& f);
bool onMember(KivoraState& s, const Frame& f);
bool onRole(KivoraState& s, const Frame& f);
bool onChannel(KivoraState& s, const Frame& f);
bool onRecipientRemove(KivoraState& s, const Frame& f);
bool onPresence(KivoraState& s, const Frame& f);
bool onRelationshipAdd(KivoraState& s, const Frame& f);
bool onRelationshipRemove(KivoraState& s, const Frame& f);
bool onRail(KivoraState& s, const Frame& f);
bool onSocialInvitation(KivoraState& s, const Frame& f);

// Conversations (message_events.cpp).
bool onMessage(KivoraState& s, const Frame& f);
bool onMessageDelete(KivoraState& s, const Frame& f);
bool onThreadMessage(KivoraState& s, const Frame& f);
bool onThreadMessageDelete(KivoraState& s, const Frame& f);
bool onThreadUpdate(KivoraState& s, const Frame& f);
bool onReaction(KivoraState& s, const Frame& f);
bool onPoll(KivoraState& s, const Frame& f);
bool onAnnouncement(KivoraState& s, const Frame& f);
bool onLibraryItem(KivoraState& s, const Frame& f);
bool onTypingStart(KivoraState& s, const Frame& f);
bool onTypingStyle(KivoraState& s, const Frame& f);
bool onReadState(KivoraState& s, const Frame& f);
bool onUnreadState(KivoraState& s, const Frame& f);

// The voice side (voice_events.cpp).
bool onVoiceState(KivoraState& s, const Frame& f);
bool onVoiceRoomEvent(KivoraState& s, const Frame& f);
bool onCallCreate(KivoraState& s, const Frame& f);
bool onCallUpdate(KivoraState& s, const Frame& f);
bool onCallPeerTransfer(KivoraState& s, const Frame& f);
bool onCallSignal(KivoraState& s, const Frame& f);
bool onCallEnd(KivoraState& s, const Frame& f);
bool onMediaTransfer(KivoraState& s, const Frame& f);
bool onLiveState(KivoraState& s, const Frame& f);
bool onVoiceSound(KivoraState& s, const Frame& f);

// What a removal leaves unreadable goes before the handler: the deleted
// channel, the direct message the user left, the guild that was deleted or
// that the user was removed from.
void discardDeletedChannel(KivoraState& s, const Json& d);
void discardLeftRecipientChannel(KivoraState& s, const Json& d);
void discardDeletedGuild(KivoraState& s, const Json& d);
void discardLeftMemberGuild(KivoraState& s, const Json& d);

}  // namespace kivora::dispatch
