/*
 * Works out what a group's settings offer from the raw JSON of the channel and the relationships:
 * menu entries, candidate lists, picture checks and the invite link. The functions keep no state
 * between calls, so a caller has to ask again once those records change.
 */
#include "ui/chat/group_settings_rules.h"

#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace kivora {

std::vector<GroupMenuEntry> groupMenuEntries(const Channel& group) {
  const Json& json = group.json();
  std::vector<GroupMenuEntry> out;
  // The flag on the channel itself speaks for the viewer. Without it the menu holds the leave
  // entry alone.
  if (isTrue(json, "group_admin")) {
    out.push_back({QStringLiteral("chatGroupAdd"), KLineGlyph::invite});
    out.push_back({QStringLiteral("chatGroupInviteLink"), KLineGlyph::connections});
    out.push_back({QStringLiteral("chatGroupAdmin"), KLineGlyph::crown});
    out.push_back({QStringLiteral("chatGroupRename"), KLineGlyph::edit});
    out.push_back({QStringLiteral("chatGroupPhoto"), KLineGlyph::camera});
    if (!stringAt(json, "icon_url").isEmpty())
      out.push_back({QStringLiteral("chatGroupRemovePhoto"), KLineGlyph::image});
  }
  out.push_back({QStringLiteral("chatGroupLeave"), KLineGlyph::logout});
  return out;
}

std::vector<Json> groupAddCandidates(const std::vector<Json>& relationships, const Channel& group) {
  QSet<QString> members;
  for (const Json& r : objects(field(group.json(), "recipients"))) members.insert(stringAt(r, "id"));
  std::vector<Json> out;
  for (const Json& rel : relationships) {
    if (stringAt(rel, "type") != u"friend") continue;
    const Json user = object(field(rel, "user"));
    const QString id = stringAt(user, "id");
    // A user without an id can't be checked against the members, so it is left out rather than
    // offered.
    if (id.isEmpty() || members.contains(id)) continue;
    out.push_back(user);
  }
  return out;
}

std::vector<Json> groupAdminCandidates(const Channel& group, const QString& viewerId) {
  std::vector<Json> out;
  for (Json& r : objects(field(group.json(), "recipients"))) {
    const QString id = stringAt(r, "id");
    // Here "group_admin" is read from the member's own record, not from the channel as in
    // groupMenuEntries.
    if (id.isEmpty() || id == viewerId || isTrue(r, "group_admin")) continue;
    out.push_back(std::move(r));
  }
  return out;
}

QString groupCandidateName(const Json& user) {
  const QString display = stringAt(user, "display_name");
  return display.isEmpty() ? stringAt(user, "username") : display;
}

// Both 0 and exactly 8388608 pass; a negative size is refused.
bool groupPictureAccepted(qint64 size) { return size >= 0 && size <= kGroupPictureLimit; }

bool groupPictureExtension(const QString& fileName) {
  // The last dot counts and case does not: "a.b.PNG" passes as "png", while "png" without a dot
  // and "photo." are refused.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QString ext = fileName.mid(dot + 1).toLower();
  return ext == u"jpg" || ext == u"jpeg" || ext == u"png" || ext == u"gif" || ext == u"webp";
}

QString groupInviteLink(const QString& siteHost, const QString& code) {
  if (siteHost.isEmpty() || code.isEmpty()) return QString();
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(siteHost);
  url.setPath(QStringLiteral("/app/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("group-invite"), code);
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace kivora
