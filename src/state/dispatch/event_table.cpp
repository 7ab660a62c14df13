// The gateway events the dispatcher knows: one row per event, with the
// handler its name selects and how the dispatcher's common steps treat it.
// Rows are kept in byte order of the name, so a lookup is a binary search;
// an event without a row only runs the closing steps.
#include <algorithm>
#include <array>

#include "state/dispatch/event_handlers.h"

namespace kivora::dispatch {

namespace {

// Turns an event name into a row of a table built at compile time: a handler pointer, a set of
// flag bits and an optional discard function. A dispatcher asks findEvent for the row, runs the
// handler it names and reads the flags beside it. The lookup relies on the order of the rows,
// which a compile-time check guards. The table is constant, so lookups share no changing state and
// may be made in whatever order events arrive.
constexpr unsigned none = 0;
constexpr unsigned access = EventRow::access;
constexpr unsigned removal = EventRow::removal;
// Flags are bits and may be joined with |, as the READY row does with access and session.
constexpr unsigned session = EventRow::session;

// to_array takes the size from the rows, so a new one needs no count, just its right place.
// Underscore sorts after the capitals and before the small letters: SESSIONS_UPDATE comes before
// SESSION_REVOKED, and voice_sound comes last. Rows may share a handler, which then reads the
// frame's name to tell them apart, as onChannel does for CHANNEL_DELETE. The last column is null
// in rows that need no discard step, even in MESSAGE_DELETE, which is flagged removal.
constexpr auto kEvents = std::to_array<EventRow>({
    {"CALL_CREATE", onCallCreate, none, nullptr},
    {"CALL_END", onCallEnd, none, nullptr},
    {"CALL_PEER_TRANSFER", onCallPeerTransfer, none, nullptr},
    {"CALL_SIGNAL", onCallSignal, none, nullptr},
    {"CALL_UPDATE", onCallUpdate, none, nullptr},
    {"CHANNEL_CREATE", onChannel, none, nullptr},
    {"CHANNEL_DELETE", onChannel, removal, discardDeletedChannel},
    {"CHANNEL_RECIPIENT_REMOVE", onRecipientRemove, removal, discardLeftRecipientChannel},
    {"CHANNEL_UPDATE", onChannel, access, nullptr},
    {"FAMILY_REQUEST", onFamilyRequest, none, nullptr},
    {"GOLIVE_UPDATE", onVoiceState, none, nullptr},
    {"GUILD_CREATE", onGuildUpsert, none, nullptr},
    {"GUILD_DELETE", onGuildDelete, removal, discardDeletedGuild},
    {"GUILD_EVENT_CREATE", onGuildEvent, none, nullptr},
    {"GUILD_EVENT_DELETE", onGuildEvent, none, nullptr},
    {"GUILD_EVENT_UPDATE", onGuildEvent, none, nullptr},
    {"GUILD_MEMBER_ADD", onMember, none, nullptr},
    {"GUILD_MEMBER_REMOVE", onMember, removal, discardLeftMemberGuild},
    {"GUILD_MEMBER_UPDATE", onMember, access, nullptr},
    {"GUILD_ONBOARDING_UPDATE", onOnboarding, none, nullptr},
    {"GUILD_RAIL_UPDATE", onRail, none, nullptr},
    {"GUILD_UPDATE", onGuildUpsert, access, nullptr},
    {"LIBRARY_ITEM_UPDATE", onLibraryItem, none, nullptr},
    {"LIVE_STATE", onLiveState, none, nullptr},
    {"MEDIA_SESSION_TRANSFER", onMediaTransfer, none, nullptr},
    {"MESSAGE_ANNOUNCEMENT_SELF_UPDATE", onAnnouncement, none, nullptr},
    {"MESSAGE_ANNOUNCEMENT_UPDATE", onAnnouncement, none, nullptr},
    {"MESSAGE_CREATE", onMessage, none, nullptr},
    {"MESSAGE_DELETE", onMessageDelete, removal, nullptr},
    {"MESSAGE_POLL_SELF_UPDATE", onPoll, none, nullptr},
    {"MESSAGE_POLL_UPDATE", onPoll, none, nullptr},
    {"MESSAGE_UPDATE", onMessage, none, nullptr},
    {"NOTIFICATION", onNotification, none, nullptr},
    {"PRESENCE_UPDATE", onPresence, none, nullptr},
    {"REACTION_ADD", onReaction, none, nullptr},
    {"REACTION_REMOVE", onReaction, none, nullptr},
    {"READY", onReady, access | session, nullptr},
    {"READ_STATE_UPDATE", onReadState, none, nullptr},
    {"RELATIONSHIP_ADD", onRelationshipAdd, none, nullptr},
    {"RELATIONSHIP_REMOVE", onRelationshipRemove, none, nullptr},
    {"REMINDER_DUE", onNotification, none, nullptr},
    {"ROLE_CREATE", onRole, access, nullptr},
    {"ROLE_DELETE", onRole, access, nullptr},
    {"ROLE_UPDATE", onRole, access, nullptr},
    {"SESSIONS_UPDATE", onSessions, none, nullptr},
    {"SESSION_REVOKED", onSessionRevoked, session, nullptr},
    {"SESSION_UPDATE", onSessions, none, nullptr},
    {"SETTINGS_UPDATE", onSettings, none, nullptr},
    {"SOCIAL_INVITATION_UPDATE", onSocialInvitation, none, nullptr},
    {"STANDING_UPDATE", onStanding, none, nullptr},
    {"THREAD_MESSAGE_CREATE", onThreadMessage, none, nullptr},
    {"THREAD_MESSAGE_DELETE", onThreadMessageDelete, none, nullptr},
    {"THREAD_MESSAGE_UPDATE", onThreadMessage, none, nullptr},
    {"THREAD_UPDATE", onThreadUpdate, none, nullptr},
    {"TYPING_START", onTypingStart, none, nullptr},
    {"TYPING_STYLE_UPDATE", onTypingStyle, none, nullptr},
    {"UNREAD_STATE_UPDATE", onUnreadState, none, nullptr},
    {"USER_BADGES_UPDATE", onUserBadges, none, nullptr},
    {"USER_SETTINGS_UPDATE", onSettings, none, nullptr},
    {"USER_UPDATE", onUserUpdate, none, nullptr},
    {"VOICE_ACTIVITY_UPDATE", onVoiceState, none, nullptr},
    {"VOICE_PEER_TRANSFER", onVoiceRoomEvent, none, nullptr},
    {"VOICE_SIGNAL", onVoiceRoomEvent, none, nullptr},
    {"VOICE_STATE_UPDATE", onVoiceState, none, nullptr},
    {"VOICE_TRANSPORT_UPDATE", onVoiceRoomEvent, none, nullptr},
    {"voice_sound", onVoiceSound, none, nullptr},
});

// A misplaced row stops the build instead of making some lookups miss at run time. Equal
// neighbours count as sorted, so a name must be entered once: the search stops at the first of two
// equal rows.
static_assert(std::is_sorted(kEvents.begin(), kEvents.end(),
                             [](const EventRow& a, const EventRow& b) { return a.name < b.name; }),
              "event rows must stay in byte order of their names");

}  // namespace

// Returns a pointer into the static table, valid for the life of the program and not to be freed,
// or null for an unknown name.
const EventRow* findEvent(std::string_view name) {
  const auto it = std::lower_bound(kEvents.begin(), kEvents.end(), name,
                                   [](const EventRow& row, std::string_view n) { return row.name < n; });
  // lower_bound gives the first row not below the name, which need not be a match: CALL_X lands on
  // CHANNEL_CREATE. A name past voice_sound gives end, so that test must come before the row is
  // read.
  return it != kEvents.end() && it->name == name ? &*it : nullptr;
}

}  // namespace kivora::dispatch
