// Gateway events that keep the account's communities and contacts current:
// guilds with their channels and roles, the open guild's members, direct
// messages and their recipients, presences, relationships, the rail and
// social invitations.
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/event_handlers.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

using dispatch::Frame;
using dispatch::sameId;

}  // namespace

// Reads the payload in f.d, hands it to the community area, which holds the guilds, channels,
// members and contacts, and then brings the other areas into line: voice, navigation, messages and
// desktop. The handlers are plain functions that cannot wait, so longer work is started through
// detach and finishes on its own. Where a handler needs to know what was open or held, the order
// of the question and the change matters, as in onChannel. onPresence returns false, the other
// handlers here true.
bool dispatch::onGuildUpsert(KivoraState& s, const Frame& f) {
  s.community().receiveGuild(f.d);
  if (isTrue(f.d, "official")) {
    const std::optional<User>& user = s.session().user();
    // The dismissal is kept per account, under a key ending in the user's id. With no preferences,
    // no signed-in user or no stored value it reads as false, and the welcome is shown.
    const bool dismissed = s.preferences() && user &&
                           s.preferences()->getBool(QStringLiteral("community-welcome:") + user->id()).value_or(false);
    if (!dismissed) s.navigation().showCommunityWelcome(true);
  }
  return true;
}

bool dispatch::onGuildDelete(KivoraState& s, const Frame& f) {
  const Json& id = field(f.d, "id");
  const std::optional<Channel>& joined = s.voice().voiceChannel();
  // A voice channel without a guild, such as a direct call, does not match the guild's id, so it
  // is left alone.
  if (joined && sameId(id, field(joined->json(), "guild_id"))) detach(s.voice().leaveVoice(false), "voice leave");
  detach(s.messages().refreshUnreadSummary(), "unread summary");
  s.community().removeGuild(id);
  // When the deleted guild is the one on screen, its place is closed first and the home page shown
  // after, so the person is not left on a page of a guild that is gone.
  if (dispatch::namesOpenGuild(s, id)) {
    s.navigation().closePlace();
    s.navigation().showPage(QStringLiteral("home"));
  }
  return true;
}

// Reloads the event list just for a guild whose held data already has an "events" entry; other
// guilds are not fetched. The change signal goes out either way, even for a guild that is not in
// the list.
bool dispatch::onGuildEvent(KivoraState& s, const Frame& f) {
  const QString guildId = stringAt(f.d, "guild_id");
  for (const Guild& g : s.community().guilds()) {
    if (g.id() != guildId) continue;
    if (g.json().contains("events")) detach(s.community().loadGuildEvents(guildId), "guild events");
    break;
  }
  Q_EMIT s.community().guildEventChanged(guildId);
  return true;
}

bool dispatch::onOnboarding(KivoraState& s, const Frame& f) {
  const QString guildId = stringAt(f.d, "guild_id");
  const QString& openGuild = s.navigation().guildId();
  // Without the empty test, an event lacking a guild id would match the state in which no guild is
  // open. Onboarding held for a guild that is not open is refreshed too.
  if ((!openGuild.isEmpty() && openGuild == guildId) || s.community().onboarding().contains(guildId))
    detach(s.community().loadOnboarding(guildId, true), "onboarding");
  return true;
}

// Member changes count for the open guild alone; those of other guilds are dropped here.
bool dispatch::onMember(KivoraState& s, const Frame& f) {
  if (!dispatch::namesOpenGuild(s, field(f.d, "guild_id"))) return true;
  const Json& memberValue = field(f.d, "member");
  // The member may be nested under "member" or be the payload itself. Its id comes from the nested
  // user, and from the payload's user_id when that is null.
  const Json& member = memberValue.is_object() ? memberValue : f.d;
  const Json& nested = field(field(member, "user"), "id");
  const QString userId = nested.is_null() ? stringAt(f.d, "user_id") : string(nested);
  s.community().receiveMember(member, userId, f.name == "GUILD_MEMBER_REMOVE");
  return true;
}

bool dispatch::onRole(KivoraState& s, const Frame& f) {
  const Json& roleValue = field(f.d, "role");
  // As with members, the role may sit under "role" or be the payload itself.
  const Json& role = roleValue.is_object() ? roleValue : f.d;
  s.community().receiveRole(field(f.d, "guild_id"), role, f.name == "ROLE_DELETE");
  return true;
}

bool dispatch::onChannel(KivoraState& s, const Frame& f) {
  detach(s.messages().refreshUnreadSummary(), "unread summary");
  const bool deleted = f.name == "CHANNEL_DELETE";
  // Asked before receiveChannel, which may take the channel out of the lists; the answer is needed
  // afterwards to decide on leaving the page.
  const bool open = dispatch::namesOpenChannel(s, field(f.d, "id"));
  const CommunityArea::ChannelPlace place = s.community().receiveChannel(f.d, deleted);
  if (place == CommunityArea::ChannelPlace::directMessage && open && deleted) {
    s.navigation().closeChannel();
    s.navigation().showPage(QStringLiteral("home"));
  }
  // An update can take away the right to read a guild channel. Its stored history is then
  // discarded, while a channel that is still readable keeps it.
  if (place == CommunityArea::ChannelPlace::guild && f.name == "CHANNEL_UPDATE") {
    const QString channelId = stringAt(f.d, "id");
    if (!s.messages()._readableChannel(channelId))
      detach(s.messages()._discardChannelHistory(channelId), "history discard");
  }
  return true;
}

bool dispatch::onRecipientRemove(KivoraState& s, const Frame& f) {
  s.community().removeRecipient(field(f.d, "channel_id"), stringAt(f.d, "user_id"));
  return true;
}

bool dispatch::onPresence(KivoraState& s, const Frame& f) {
  s.community().receivePresence(f.d);
  return false;
}

bool dispatch::onRelationshipAdd(KivoraState& s, const Frame& f) {
  detach(s.messages().refreshDmSendState(), "dm send state");
  CommunityArea& community = s.community();
  const bool pending = community.receiveRelationship(f.d);
  const QString userId = CommunityArea::relationshipUser(f.d);
  community._removeTyping(userId);
  community.invalidateTypingStyles();
  const bool incoming = isText(field(f.d, "type"), "incoming");
  // The invitation's key is "contact-" followed by the user id, the same key onRelationshipRemove
  // forgets.
  if (pending && !incoming) community.forgetSocialInvitation(QStringLiteral("contact-") + userId);
  // A request is announced when it is incoming, was not reported as pending by receiveRelationship
  // and carries no invite_id.
  if (incoming && !pending && field(f.d, "invite_id").is_null()) {
    Json note = {{"kind", "friend_request"},
                 {"author", field(f.d, "user")},
                 {"body", s.t(QStringLiteral("notify_friend_request")).toStdString()}};
    // The lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine's own frame after this handler has returned. The QPointer turns null if the
    // desktop area is destroyed first.
    auto deliver = [](QPointer<DesktopArea> desktop, Json payload) -> QCoro::Task<void> {
      try {
        if (desktop) co_await desktop->deliverNotification(std::move(payload), false);
      } catch (...) {
        // A notification that cannot be shown is not worth a failure text.
      }
    };
    detach(deliver(QPointer<DesktopArea>(&s.desktop()), std::move(note)), "friend request notification");
  }
  return true;
}

bool dispatch::onRelationshipRemove(KivoraState& s, const Frame& f) {
  detach(s.messages().refreshDmSendState(), "dm send state");
  CommunityArea& community = s.community();
  community.removeRelationship(field(f.d, "user_id"));
  const QString userId = stringAt(f.d, "user_id");
  community._removeTyping(userId);
  community.invalidateTypingStyles();
  community.forgetSocialInvitation(QStringLiteral("contact-") + userId);
  return true;
}

bool dispatch::onRail(KivoraState& s, const Frame& f) {
  s.community().receiveRail(f.d);
  return true;
}

bool dispatch::onSocialInvitation(KivoraState& s, const Frame& f) {
  s.community().receiveSocialInvitationUpdate(f.d);
  return true;
}

}  // namespace kivora
