/*
 * Works out the rows, tabs, texts and actions of the friends lists from relationship and presence
 * records, keeping nothing between calls. friendEntries reduces each relationship to a user id, a
 * folded name and a kind, and friendRows and playingFriends walk those entries and look presence
 * up by user id. Their overloads that take raw relationships build the entries and forward. Rows
 * come back as indexes, so they hold only for the list they were computed from.
 */
#include "ui/friends/friends_rules.h"

#include <QSet>

#include "model/records/user.h"

namespace kivora {

namespace {

// These run over every relationship on each keystroke and presence frame:
// they read the records in place instead of copying them.
bool typeIs(const Json& relationship, const char* type) {
  if (!relationship.is_object()) return false;
  const auto it = relationship.find("type");
  // get_ref throws when the value is not a string, so is_string has to be tested before it.
  return it != relationship.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}
QString userIdOf(const Json& relationship) { return stringAt(field(relationship, "user"), "id"); }

// The static null stands in for a user without presence, which lets both cases return a reference;
// presenceOnline reads it as not online because it is not an object. A found reference points into
// the hash and lasts only until the hash changes.
const Json& presenceOf(const Json& relationship, const QHash<QString, Json>& presences) {
  static const Json none;
  const auto it = presences.constFind(userIdOf(relationship));
  return it == presences.cend() ? none : *it;
}

bool friendOnline(const Json& relationship, const QHash<QString, Json>& presences) {
  return typeIs(relationship, "friend") && presenceOnline(presenceOf(relationship, presences));
}

enum class ListedTab { online, all, pending, blocked, none };

// The match is exact and case-sensitive. Any other key, "addFriend" among them, gives none, for
// which friendRows returns no rows.
ListedTab listedTab(const QString& tab) {
  if (tab == QLatin1String("online")) return ListedTab::online;
  if (tab == QLatin1String("all")) return ListedTab::all;
  if (tab == QLatin1String("pending")) return ListedTab::pending;
  if (tab == QLatin1String("blocked")) return ListedTab::blocked;
  return ListedTab::none;
}

// The user's name as a person sees it (the display name, else the user
// name), read in place.
QString nameOf(const Json& user) {
  const Json& display = field(user, "display_name");
  // The fallback tests for null, not for empty: a display name of "" does not bring in the
  // username.
  if (!display.is_null()) return string(display);
  return stringAt(user, "username");
}

}  // namespace

bool presenceOnline(const Json& presence) {
  if (!presence.is_object()) return false;
  const auto it = presence.find("status");
  if (it == presence.end() || !it->is_string()) return false;
  const std::string& status = it->get_ref<const std::string&>();
  // Any other non-empty status counts as online, including one this code does not know.
  return !status.empty() && status != "offline" && status != "invisible";
}

std::vector<int> friendRows(const std::vector<Json>& relationships, const QHash<QString, Json>& presences,
                            const QString& tab, const QString& search) {
  return friendRows(friendEntries(relationships), presences, tab, search);
}

// Gives one entry per relationship, in order and skipping none, so entry i describes relationship
// i. The indexes returned by friendRows and playingFriends rely on this.
std::vector<FriendEntry> friendEntries(const std::vector<Json>& relationships) {
  std::vector<FriendEntry> entries;
  entries.reserve(relationships.size());
  QSet<QString> seen;
  seen.reserve(qsizetype(relationships.size()));
  for (const Json& r : relationships) {
    FriendEntry entry;
    const Json& user = field(r, "user");
    entry.userId = stringAt(user, "id");
    entry.foldedName = nameOf(user).toCaseFolded();
    // A missing or unknown type becomes other, which no tab lists.
    entry.kind = typeIs(r, "friend")     ? FriendKind::friend_
                 : typeIs(r, "incoming") ? FriendKind::incoming
                 : typeIs(r, "outgoing") ? FriendKind::outgoing
                 : typeIs(r, "blocked")  ? FriendKind::blocked
                                         : FriendKind::other;
    // Ids "a", "b", "a" give repeated as false, false, true. Entries without an id are left out of
    // the set, otherwise the second of them would pass for a repeat of the first. The row
    // functions here do not filter on the flag.
    if (!entry.userId.isEmpty()) {
      entry.repeated = seen.contains(entry.userId);
      seen.insert(entry.userId);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<int> friendRows(const std::vector<FriendEntry>& entries, const QHash<QString, Json>& presences,
                            const QString& tab, const QString& search) {
  std::vector<int> rows;
  const ListedTab listed = listedTab(tab);
  if (listed == ListedTab::none) return rows;
  // Both sides must be folded the same way for contains to match: "ANN" becomes "ann" and finds
  // the entry folded to "joanna".
  const QString folded = search.toCaseFolded();
  for (int i = 0; i < int(entries.size()); ++i) {
    const FriendEntry& e = entries[size_t(i)];
    bool in = false;
    switch (listed) {
      case ListedTab::online:
        // Presence alone is not enough: a blocked user or an open request with an online presence
        // stays out of this tab.
        if (e.kind == FriendKind::friend_) {
          const auto it = presences.constFind(e.userId);
          in = it != presences.cend() && presenceOnline(*it);
        }
        break;
      case ListedTab::all: in = e.kind == FriendKind::friend_; break;
      case ListedTab::pending: in = e.kind == FriendKind::incoming || e.kind == FriendKind::outgoing; break;
      case ListedTab::blocked: in = e.kind == FriendKind::blocked; break;
      case ListedTab::none: break;
    }
    if (!in) continue;
    if (!folded.isEmpty() && !e.foldedName.contains(folded)) continue;
    rows.push_back(i);
  }
  return rows;
}

// The caller has to hand the returned pendingChecked back at the next build, or the automatic
// switch would run again and override the tab the user chose. With tab "online", nothing checked,
// no friend online and 2 incoming requests, the result is "pending" with pendingChecked true.
PhoneFriendsTab phoneFriendsTab(QString tab, bool pendingChecked, bool anyOnline, int incoming, bool showPending,
                                bool showAll) {
  PhoneFriendsTab out{std::move(tab), pendingChecked, false, false};
  if (!out.pendingChecked) {
    // Set even when no switch follows, so a request that arrives later does not move the user to
    // another tab.
    out.pendingChecked = true;
    if (!anyOnline && incoming > 0) out.tab = QStringLiteral("pending");
  }
  if (showPending) {
    out.tab = QStringLiteral("pending");
    out.clearPending = true;
  }
  // With both requests set, the tab ends as "all" and both clear flags are true, so neither
  // request is left over for the next build.
  if (showAll) {
    out.tab = QStringLiteral("all");
    out.clearAll = true;
  }
  return out;
}

// Pending wins here when both requests are set, the reverse of phoneFriendsTab.
QString desktopFriendsTab(bool showPending, bool showAll, const QString& friendsTab) {
  if (showPending) return QStringLiteral("pending");
  if (showAll) return QStringLiteral("all");
  return friendsTab;
}

bool anyFriendOnline(const std::vector<Json>& relationships, const QHash<QString, Json>& presences) {
  for (const Json& r : relationships)
    if (friendOnline(r, presences)) return true;
  return false;
}

int incomingRequests(const std::vector<Json>& relationships) {
  int n = 0;
  for (const Json& r : relationships)
    if (typeIs(r, "incoming")) ++n;
  return n;
}

std::vector<int> playingFriends(const std::vector<Json>& relationships, const QHash<QString, Json>& presences,
                                bool phone) {
  return playingFriends(friendEntries(relationships), presences, phone);
}

// The presence status is not consulted, only the activity, so this list is not a subset of the
// "online" rows.
std::vector<int> playingFriends(const std::vector<FriendEntry>& entries, const QHash<QString, Json>& presences,
                                bool phone) {
  std::vector<int> rows;
  for (int i = 0; i < int(entries.size()); ++i) {
    const FriendEntry& e = entries[size_t(i)];
    if (e.kind != FriendKind::friend_) continue;
    const auto it = presences.constFind(e.userId);
    if (it == presences.cend()) continue;
    const Json& activity = field(*it, "activity");
    if (!activity.is_object()) continue;
    // An activity object without a name is listed on the desktop and skipped on the phone.
    if (phone && stringAt(activity, "name").isEmpty()) continue;
    rows.push_back(i);
  }
  return rows;
}

QString friendSubtitle(const QString& type, const Json& presence, const Json& user,
                       const std::function<QString(const QString&)>& t) {
  if (type == QLatin1String("incoming")) return t(QStringLiteral("incomingRequest"));
  if (type == QLatin1String("outgoing")) return t(QStringLiteral("outgoingRequest"));
  QString text = stringAt(presence, "status_text");
  if (text.isEmpty()) text = stringAt(user, "status_text");
  if (text.isEmpty()) text = stringAt(field(presence, "activity"), "name");
  // Text found in the records is returned as written; only the request texts and the status go
  // through t.
  if (!text.isEmpty()) return text;
  const QString status = stringAt(presence, "status");
  // The status itself serves as the text key, so "idle" asks t for "idle".
  return t(status.isEmpty() ? QStringLiteral("invisible") : status);
}

// The activity is tested first here, while friendSubtitle puts status texts before it, so a row
// can show the activity glyph beside a status text. Any non-empty platform other than "mobile"
// gives "desktop".
QString friendLineGlyph(const Json& presence) {
  if (field(presence, "activity").is_object()) return QStringLiteral("activity");
  const QString platform = stringAt(presence, "platform");
  if (platform.isEmpty()) return {};
  return platform == QLatin1String("mobile") ? QStringLiteral("mobile") : QStringLiteral("desktop");
}

QStringList friendRowActions(const QString& type) {
  if (type == QLatin1String("incoming"))
    return {QStringLiteral("accept"), QStringLiteral("ignore"), QStringLiteral("more")};
  if (type == QLatin1String("friend")) return {QStringLiteral("message"), QStringLiteral("more")};
  return {QStringLiteral("more")};
}

bool emailIdentifier(const QString& identifier) {
  const QString id = identifier.trimmed();
  return id.contains(QLatin1Char('@')) && !id.startsWith(QLatin1Char('@')) && !id.contains(QLatin1String("://"));
}

// Any message not named here, an empty one included, gives the ordinary "sent" toast.
QString friendRequestToast(const QString& message) {
  if (message == QLatin1String("friend_email_cancel_neutral")) return QStringLiteral("friendEmailCancelNeutral");
  if (message == QLatin1String("friend_email_neutral")) return QStringLiteral("friendEmailNeutral");
  return QStringLiteral("friendRequestSent");
}

bool friendRequestKeepsField(const QString& message) { return message == QLatin1String("friend_email_neutral"); }

// Unticking an id that is not selected returns false, and so does ticking one that is already
// there. New ids go to the end, which keeps the order of ticking.
bool tickGroupMember(QStringList& selected, const QString& id, bool ticked) {
  if (!ticked) return selected.removeAll(id) > 0;
  if (selected.contains(id) || selected.size() >= kGroupDmLimit) return false;
  selected.append(id);
  return true;
}

QString groupCandidateLabel(const Json& user) {
  const Json& display = field(user, "display_name");
  // Unlike nameOf, this accepts only a string, so a display name of another type also falls back
  // to the username.
  if (display.is_string()) return string(display);
  return stringAt(user, "username");
}

}  // namespace kivora
