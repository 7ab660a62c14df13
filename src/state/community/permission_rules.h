#pragma once
// The state's own permission rules over the bit arithmetic of Permissions:
// locked sessions hold nothing, a direct message may be closed for writing,
// owners hold everything inside a guild and game masters hold an extra set of
// bits there. Pure: the areas hand in what they hold.
#include <QStringList>

#include "model/json.h"
#include "model/permissions.h"

namespace kivora {

class User;

class PermissionRules {
 public:
  PermissionRules() = delete;

  // The bits a direct-message send code blocks: send and attach.
  static constexpr quint64 kSendCodeBlocked = Permissions::kSend | Permissions::kAttach;

  // What the rules read of the state, borrowed for one call.
  struct Scene {
    // The signed-in user; none when signed out.
    const User* user = nullptr;
    // Restricted to its standing, sanctioned or guardian-locked.
    bool locked = false;
    // The open guild's and channel's maps; none when none is open.
    const Json* guild = nullptr;
    const Json* channel = nullptr;
    // The role ids of the user's own member record in the open guild.
    const QStringList* ownRoleIds = nullptr;
    // The open direct message carries a send code.
    bool sendCode = false;
  };

  // The user's bits in the open guild and channel; 490 without a guild.
  static quint64 permissionMask(const Scene& scene);
  // Whether the user holds every bit of `bits` here.
  static bool can(const Scene& scene, quint64 bits);
  // Whether the settings of `guild` may be opened; only the open guild asks
  // the roles.
  static bool canEditGuild(const Scene& scene, const Json& guild);
  // Whether a channel found for the user may be read.
  static bool readable(const Scene& scene, const Json& channel);
  // The role ids of every member record of `userId`, as texts.
  template <typename Members>
  static QStringList ownRoleIds(const Members& members, const QString& userId);
};

template <typename Members>
QStringList PermissionRules::ownRoleIds(const Members& members, const QString& userId) {
  QStringList out;
  for (const Json& member : members) {
    if (stringAt(field(member, "user"), "id") != userId) continue;
    const Json& roles = field(member, "roles");
    if (!roles.is_array()) continue;
    for (const Json& role : roles) out.push_back(string(role));
  }
  return out;
}

}  // namespace kivora
