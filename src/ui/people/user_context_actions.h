#pragma once
// The actions every place that shows another person offers on that person:
// the profile, a message, joining the person's call or voice channel, voice
// moderation, the person's volumes, the friend entries, block or unblock,
// report and copying the id. The list is computed anew on every call from
// what the state holds at that moment.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/kit/menu_action.h"
#include "ui/people/user_action_context.h"

class QWidget;

namespace kivora {

class HttpApi;
class VoiceArea;

// What the list is chosen from, read once when it is built.
struct UserContextFacts {
  // The person is the signed-in user, or nobody is signed in: only the
  // profile and the id are offered.
  bool self = false;
  // The user hears the person, can accept the person's ringing call, or may
  // join a voice channel of the open server where the person talks.
  bool canJoin = false;
  // A server is open, the user may moderate voice there, and the person has
  // a voice state.
  bool moderates = false;
  bool serverMuted = false;
  bool serverDeafened = false;
  // The person shares a screen.
  bool sharing = false;
  bool sharesAudio = false;
  // The person's voice, and their screen's audio, are at volume 0 here.
  bool voiceMuted = false;
  bool streamMuted = false;
  // relationshipType: "friend", "incoming", "outgoing", "blocked" or empty.
  QString relationship;
};

// The friend entries for a relationship type: "cancelFriendRequest";
// "accept" and "reject"; "removeFriend"; none when blocked; else "addFriend".
QStringList userRelationshipLabels(const QString& relationship);
// The label keys of the list, in order.
QStringList userContextLabels(const UserContextFacts& facts);

struct UserContextDeps {
  SessionArea& session;
  CommunityArea& community;
  NavigationArea& navigation;
  VoiceArea& voice;
  // For the report dialog; none leaves "report" without an action.
  HttpApi* api = nullptr;
  // The person's profile (the member record when the caller has it).
  std::function<void(QWidget* context, User user, std::optional<Json> member)> showProfile = {};
  // Opens (or makes) the one-to-one conversation with the person.
  std::function<QCoro::Task<void>(User user)> openDm = {};
};

UserContextFacts userContextFacts(const UserContextDeps& deps, const QString& userId);

// The entries with their actions. Actions run through perform on
// `context` (a failure becomes a toast) and check again, when chosen, what
// they depend on: a friend answer is sent only while the relationship is
// still the one the menu was built for.
std::vector<MenuAction> userContextActions(const UserContextDeps& deps, QWidget* context, const User& user,
                                           std::optional<Json> member = std::nullopt);

// The friend entries alone, with the relationship captured now.
std::vector<MenuAction> userRelationshipActions(const UserContextDeps& deps, QWidget* context, const User& user);

}  // namespace kivora
