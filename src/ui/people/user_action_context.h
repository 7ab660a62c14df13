#pragma once
// What another person is to the signed-in user right now, for every menu
// that acts on a person: the relationship between them, a voice channel of
// the open server where that person talks and which the user may join,
// whether the ringing call can be accepted because that person joined it,
// and whether the user already hears that person. Pure reads; the same
// state gives the same answers.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "model/voice_state_list.h"

namespace kivora {

class CommunityArea;
class NavigationArea;
class SessionArea;
class VoiceArea;

// What the rules read of the state. Records share their data with the
// state's, so taking them costs no copy of it.
struct UserActionInputs {
  std::optional<User> user;
  bool restricted = false;
  bool sanctioned = false;
  bool guardianLocked = false;
  std::vector<Json> relationships;
  QList<Guild> guilds;
  // The open server.
  std::optional<Guild> guild;
  // The open server's members.
  std::vector<Json> members;
  QHash<QString, VoiceStateList> voiceStates;
  // The voice or stage channel the user joined.
  std::optional<Channel> voiceChannel;
  bool voiceConnected = false;
  // The people the voice engine hears, by id.
  QStringList voiceParticipants;
  std::optional<Json> call;
  std::optional<Json> incomingCall;
};

// The inputs as the areas hold them now.
UserActionInputs userActionInputs(const SessionArea& session, const CommunityArea& community,
                                  const NavigationArea& navigation, const VoiceArea& voice);

// The type of the first relationship with the person ("friend", "incoming",
// "outgoing", "blocked" ...); empty when there is none.
QString relationshipType(const UserActionInputs& in, const QString& userId);
// The first voice or stage channel of the open server in which the person
// talks and which the user may see and join.
std::optional<std::pair<Guild, Channel>> joinableUserVoice(const UserActionInputs& in, const QString& userId);
// The ringing call can be accepted: the person has joined it.
bool canAcceptUserCall(const UserActionInputs& in, const QString& userId);
// The user hears the person: in the active call, else in the connected
// voice channel.
bool sharesUserAudio(const UserActionInputs& in, const QString& userId);

}  // namespace kivora
