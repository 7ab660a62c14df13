#include "ui/friends/friends_rules.h"

#include "model/records/user.h"

namespace kivora {

namespace {

QString typeOf(const Json& relationship) { return stringAt(relationship, "type"); }
QString userIdOf(const Json& relationship) { return stringAt(field(relationship, "user"), "id"); }

bool friendOnline(const Json& relationship, const QHash<QString, Json>& presences) {
  return typeOf(relationship) == QLatin1String("friend") && presenceOnline(presences.value(userIdOf(relationship)));
}

bool listedIn(const QString& tab, const Json& relationship, const QHash<QString, Json>& presences) {
  const QString type = typeOf(relationship);
  if (tab == QLatin1String("online")) return friendOnline(relationship, presences);
  if (tab == QLatin1String("all")) return type == QLatin1String("friend");
  if (tab == QLatin1String("pending")) return type == QLatin1String("incoming") || type == QLatin1String("outgoing");
  if (tab == QLatin1String("blocked")) return type == QLatin1String("blocked");
  return false;
}

}  // namespace

bool presenceOnline(const Json& presence) {
  if (!presence.is_object()) return false;
  const QString status = stringAt(presence, "status");
  return !status.isEmpty() && status != QLatin1String("offline") && status != QLatin1String("invisible");
}

std::vector<int> friendRows(const std::vector<Json>& relationships, const QHash<QString, Json>& presences,
                            const QString& tab, const QString& search) {
  std::vector<int> rows;
  const QString folded = search.toCaseFolded();
  for (int i = 0; i < int(relationships.size()); ++i) {
    const Json& r = relationships[size_t(i)];
    if (!listedIn(tab, r, presences)) continue;
    if (!folded.isEmpty() && !User(field(r, "user")).name().toCaseFolded().contains(folded)) continue;
    rows.push_back(i);
  }
  return rows;
}

PhoneFriendsTab phoneFriendsTab(QString tab, bool pendingChecked, bool anyOnline, int incoming, bool showPending,
                                bool showAll) {
  PhoneFriendsTab out{std::move(tab), pendingChecked, false, false};
  if (!out.pendingChecked) {
    out.pendingChecked = true;
    if (!anyOnline && incoming > 0) out.tab = QStringLiteral("pending");
  }
  if (showPending) {
    out.tab = QStringLiteral("pending");
    out.clearPending = true;
  }
  if (showAll) {
    out.tab = QStringLiteral("all");
    out.clearAll = true;
  }
  return out;
}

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
    if (typeOf(r) == QLatin1String("incoming")) ++n;
  return n;
}

std::vector<int> playingFriends(const std::vector<Json>& relationships, const QHash<QString, Json>& presences,
                                bool phone) {
  std::vector<int> rows;
  for (int i = 0; i < int(relationships.size()); ++i) {
    const Json& r = relationships[size_t(i)];
    if (typeOf(r) != QLatin1String("friend")) continue;
    const Json& activity = field(presences.value(userIdOf(r)), "activity");
    if (!activity.is_object()) continue;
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
  if (!text.isEmpty()) return text;
  const QString status = stringAt(presence, "status");
  return t(status.isEmpty() ? QStringLiteral("invisible") : status);
}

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

QString friendRequestToast(const QString& message) {
  if (message == QLatin1String("friend_email_cancel_neutral")) return QStringLiteral("friendEmailCancelNeutral");
  if (message == QLatin1String("friend_email_neutral")) return QStringLiteral("friendEmailNeutral");
  return QStringLiteral("friendRequestSent");
}

bool friendRequestKeepsField(const QString& message) { return message == QLatin1String("friend_email_neutral"); }

bool tickGroupMember(QStringList& selected, const QString& id, bool ticked) {
  if (!ticked) return selected.removeAll(id) > 0;
  if (selected.contains(id) || selected.size() >= kGroupDmLimit) return false;
  selected.append(id);
  return true;
}

QString groupCandidateLabel(const Json& user) {
  const Json& display = field(user, "display_name");
  if (display.is_string()) return string(display);
  return stringAt(user, "username");
}

}  // namespace kivora
