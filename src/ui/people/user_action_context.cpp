/*
 * Works out how another person stands to the signed-in user from one snapshot of the state.
 * userActionInputs gathers what the rules need from the four areas, and the rule functions read
 * nothing but that value, so answers taken from the same snapshot agree with each other. The two
 * answers that lead to joining first pass a guard on the session, while hearing someone needs no
 * more than a signed-in user and a different person. Ids found in JSON are turned into text before
 * they are compared.
 */
#include "ui/people/user_action_context.h"

#include "model/permissions.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// Bits tested against the mask that Permissions::forChannel works out for one channel.
constexpr quint64 kRuleViewChannel = 0x1;
constexpr quint64 kRuleJoinCall = 0x40;
constexpr quint64 kRuleAdministrator = 0x40000000;

// An id as text, whether the service sent it as text or as a number.
QString idText(const Json& value) {
  if (value.is_string()) return string(value);
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
  // Null or another kind of value gives empty text, so a record without an id matches no real
  // person.
  return QString();
}

// A call participant or a voice state names its person by "user_id", else
// by "user"."id".
QString personOf(const Json& record) {
  const Json& direct = field(record, "user_id");
  return !direct.is_null() ? idText(direct) : idText(field(field(record, "user"), "id"));
}

// The state counts as well as the id: a participant listed with a state other than these four has
// not joined.
bool joined(const Json& participant, const QString& userId) {
  if (personOf(participant) != userId) return false;
  const QString state = stringAt(participant, "state");
  return state == QLatin1String("joined") || state == QLatin1String("accepted") || state == QLatin1String("active") ||
         state == QLatin1String("connected");
}

bool anyJoined(const Json& call, const QString& userId) {
  const Json& participants = field(call, "participants");
  if (!participants.is_array()) return false;
  for (const Json& p : participants)
    if (joined(p, userId)) return true;
  return false;
}

// Signed in, someone else, and a session that may act.
bool sessionGuard(const UserActionInputs& in, const QString& userId) {
  // in.user is tested first because the next operand reads the id from it.
  return in.user && userId != in.user->id() && !in.restricted && !in.sanctioned && !in.guardianLocked;
}

}  // namespace

UserActionInputs userActionInputs(const SessionArea& session, const CommunityArea& community,
                                  const NavigationArea& navigation, const VoiceArea& voice) {
  UserActionInputs in;
  in.user = session.user();
  in.restricted = session.restricted();
  in.sanctioned = session.sanction().has_value();
  in.guardianLocked = session.guardianLocked();
  in.relationships = community.relationships();
  in.guilds = community.guilds();
  in.guild = navigation.guild();
  in.members = community.members();
  in.voiceStates = voice.voiceStates();
  in.voiceChannel = voice.voiceChannel();
  in.voiceConnected = voice.engine().connected();
  for (const VoicePerson& person : voice.engine().participants()) in.voiceParticipants << person.id;
  in.call = voice.call();
  in.incomingCall = voice.incomingCall();
  return in;
}

QString relationshipType(const UserActionInputs& in, const QString& userId) {
  // The first match decides, so a later duplicate for the same person is ignored.
  for (const Json& relationship : in.relationships)
    if (idText(field(field(relationship, "user"), "id")) == userId) return stringAt(relationship, "type");
  return QString();
}

std::optional<std::pair<Guild, Channel>> joinableUserVoice(const UserActionInputs& in, const QString& userId) {
  if (!sessionGuard(in, userId)) return std::nullopt;
  const QString ownId = in.user->id();
  // The user's role ids come from the open server's member list and stay empty when that list does
  // not hold the user.
  QStringList ownRoles;
  for (const Json& member : in.members) {
    if (idText(field(field(member, "user"), "id")) != ownId) continue;
    const Json& roles = field(member, "roles");
    if (roles.is_array())
      for (const Json& role : roles) ownRoles << idText(role);
  }
  for (const Guild& guild : in.guilds) {
    for (const Channel& channel : guild.channels()) {
      if (!channel.voice()) continue;
      const auto states = in.voiceStates.constFind(channel.id());
      if (states == in.voiceStates.cend() || !states->contains(userId)) continue;
      // The walk covers all guilds, but ownRoles belongs to the open server, so a channel of
      // another server must not be judged with those roles.
      if (!in.guild || in.guild->id() != guild.id()) continue;
      if (!Permissions::accessible(*in.user, channel.json())) continue;
      const quint64 mask =
          Permissions::forChannel(field(guild.json(), "roles"), ownRoles, field(channel.json(), "overwrites"));
      const bool owner = idText(field(guild.json(), "owner_id")) == ownId || in.user->owner();
      const bool admin = (mask & kRuleAdministrator) != 0;
      // Seeing and joining are both required, unless the user is owner or administrator. A mask of
      // 0x40 alone fails because the channel cannot be seen, 0x41 passes, and 0x40000000 passes
      // through admin.
      if ((owner || admin || (mask & kRuleViewChannel)) && (owner || admin || (mask & kRuleJoinCall)))
        return std::make_pair(guild, channel);
    }
  }
  return std::nullopt;
}

bool canAcceptUserCall(const UserActionInputs& in, const QString& userId) {
  if (!sessionGuard(in, userId) || !in.incomingCall) return false;
  // An ended call is refused even if it still lists the person as joined.
  if (isText(field(*in.incomingCall, "state"), "ended")) return false;
  return anyJoined(*in.incomingCall, userId);
}

bool sharesUserAudio(const UserActionInputs& in, const QString& userId) {
  if (!in.user || userId == in.user->id()) return false;
  // A call settles the answer alone, even when it has ended; the voice channel is looked at only
  // when there is no call.
  if (in.call) return !isText(field(*in.call, "state"), "ended") && anyJoined(*in.call, userId);
  if (in.voiceChannel && in.voiceConnected) {
    // A person missing from the engine's list still counts when the channel's voice states hold
    // them.
    if (in.voiceParticipants.contains(userId)) return true;
    const auto states = in.voiceStates.constFind(in.voiceChannel->id());
    return states != in.voiceStates.cend() && states->contains(userId);
  }
  return false;
}

}  // namespace kivora
