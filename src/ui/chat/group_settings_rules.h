#pragma once
// What the settings button of a group conversation offers and to whom: the
// menu by the viewer's admin right and the group's picture, the friends
// that can be added, the members that can be made admins, the picture's
// size limit and the invite link.
#include <QList>
#include <QString>
#include <vector>

#include "model/json.h"
#include "model/records/channel.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

struct GroupMenuEntry {
  QString key;
  KLineGlyph glyph;
};
std::vector<GroupMenuEntry> groupMenuEntries(const Channel& group);

// The users of friend relationships who are not in the group yet, in the
// relationships' order.
std::vector<Json> groupAddCandidates(const std::vector<Json>& relationships, const Channel& group);
// The group's members who are not admins, the viewer left out.
std::vector<Json> groupAdminCandidates(const Channel& group, const QString& viewerId);
// The name a candidate is listed under: "display_name", else "username".
QString groupCandidateName(const Json& user);

inline constexpr qint64 kGroupPictureLimit = 8388608;  // 8 MiB
bool groupPictureAccepted(qint64 size);
// The picture chooser's extensions.
bool groupPictureExtension(const QString& fileName);

// "https://<site host>/app/?group-invite=<code>"; empty without a host or
// a code.
QString groupInviteLink(const QString& siteHost, const QString& code);

}  // namespace kivora
