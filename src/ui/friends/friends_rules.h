#pragma once
// What the friends screens decide without drawing anything: which rows a tab
// lists, the tab the page opens on, the second line of a row, its glyph and
// its actions, who counts as playing, when the add-friend text is an address,
// and the ticks of the new-group chooser. Pure functions over the service's
// records, table-tested.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "model/json.h"

namespace kivora {

// "offline" and "invisible" are not online; nor is a user without presence.
bool presenceOnline(const Json& presence);

// The relationships a tab lists, as indexes into `relationships`, in list
// order: "online" and "all" friends, "pending" incoming and outgoing mixed,
// "blocked"; none for "addFriend". A row stays when the user's name, case
// folded, contains `search` case folded; the search is not trimmed.
std::vector<int> friendRows(const std::vector<Json>& relationships, const QHash<QString, Json>& presences,
                            const QString& tab, const QString& search);

// What the lists read of one relationship, taken once per list: a keystroke
// or a presence frame then walks these instead of the records.
enum class FriendKind { friend_, incoming, outgoing, blocked, other };
struct FriendEntry {
  QString userId;
  QString foldedName;
  FriendKind kind = FriendKind::other;
  // An earlier relationship is with the same user.
  bool repeated = false;
};
std::vector<FriendEntry> friendEntries(const std::vector<Json>& relationships);
// The same rows as above, from the entries of the same relationships.
std::vector<int> friendRows(const std::vector<FriendEntry>& entries, const QHash<QString, Json>& presences,
                            const QString& tab, const QString& search);

// The phone form's tab, worked out at each build: the once-per-page switch
// to "pending" (no friend online, incoming requests waiting), then the two
// one-shot requests, "all" last so it wins. Clears the requests it used.
struct PhoneFriendsTab {
  QString tab;
  bool pendingChecked = false;
  bool clearPending = false;
  bool clearAll = false;
};
PhoneFriendsTab phoneFriendsTab(QString tab, bool pendingChecked, bool anyFriendOnline, int incoming,
                                bool showPending, bool showAll);

// The desktop form's and the friends header's tab: the requests decide
// while they are set (they are never cleared here), else the kept tab.
QString desktopFriendsTab(bool showPending, bool showAll, const QString& friendsTab);

// Any friend is online.
bool anyFriendOnline(const std::vector<Json>& relationships, const QHash<QString, Json>& presences);
// Incoming requests only.
int incomingRequests(const std::vector<Json>& relationships);

// Friends that are playing: on the phone those whose activity has a name,
// on the desktop every one with an activity object. Indexes, list order.
std::vector<int> playingFriends(const std::vector<Json>& relationships, const QHash<QString, Json>& presences,
                                bool phone);
std::vector<int> playingFriends(const std::vector<FriendEntry>& entries, const QHash<QString, Json>& presences,
                                bool phone);

// The second line of a desktop row: the request texts, else the presence's
// status text (the user's own when the presence has none), else the
// activity's name, else the text of the status key ("invisible" unknown).
QString friendSubtitle(const QString& type, const Json& presence, const Json& user,
                       const std::function<QString(const QString&)>& t);

// The glyph before that line: "activity", "mobile", "desktop" or empty.
QString friendLineGlyph(const Json& presence);

// The tooltip keys of a desktop row's actions, in order: incoming requests
// "accept" and "ignore", friends "message", and "more" for every type.
QStringList friendRowActions(const QString& type);

// The add-friend text is an e-mail address: trimmed, holds "@", does not
// start with it and holds no "://".
bool emailIdentifier(const QString& identifier);

// The toast of a friend-request answer's "message", and whether the field
// keeps the address that was sent.
QString friendRequestToast(const QString& message);
bool friendRequestKeepsField(const QString& message);

// The group chooser: up to this many people.
inline constexpr int kGroupDmLimit = 9;
// Ticks or unticks `id`; a tick beyond the limit is ignored. True when the
// choice changed.
bool tickGroupMember(QStringList& selected, const QString& id, bool ticked);
// A candidate's label: "display_name", else "username".
QString groupCandidateLabel(const Json& user);

}  // namespace kivora
