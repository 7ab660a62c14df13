/*
 * Answers what the user may do in the open guild and channel, from a Scene the caller fills in.
 * permissionMask combines the roles with the channel's overwrites, and can puts the rules about
 * the session, ownership and game masters around it. canEditGuild asks can only after its own
 * shortcuts fail.
 */
#include "state/community/permission_rules.h"

#include "model/records/user.h"

namespace kivora {

namespace {

// The empty id is ruled out first, so a user without one cannot match a guild without an owner.
bool ownsGuild(const PermissionRules::Scene& scene, const Json& guild) {
  return scene.user && !scene.user->id().isEmpty() && stringAt(guild, "owner_id") == scene.user->id();
}

}  // namespace

quint64 PermissionRules::permissionMask(const Scene& scene) {
  if (!scene.guild) return Permissions::kOutsideGuild;
  static const QStringList none;
  static const Json noOverwrites = Json::array();
  const Json& overwrites = scene.channel ? field(*scene.channel, "overwrites") : noOverwrites;
  return Permissions::forChannel(field(*scene.guild, "roles"), scene.ownRoleIds ? *scene.ownRoleIds : none,
                                 overwrites.is_array() ? overwrites : noOverwrites);
}

bool PermissionRules::can(const Scene& scene, quint64 bits) {
  if (scene.locked) return false;
  // The send code closes a conversation for writing whoever the user is, so
  // it comes before the owner and administrator rules.
  if (scene.sendCode && (bits & kSendCodeBlocked)) return false;
  const quint64 mask = permissionMask(scene);
  const quint64 extra = scene.guild && scene.user && scene.user->gm() ? Permissions::kGameMasterExtra : 0;
  if (scene.guild && (ownsGuild(scene, *scene.guild) || (scene.user && scene.user->owner()))) return true;
  const quint64 held = mask | extra;
  if (held & Permissions::kAdministrator) return true;
  // All requested bits must be held: asking for 6 while holding 2 leaves 2, which is not 6.
  return (held & bits) == bits;
}

bool PermissionRules::canEditGuild(const Scene& scene, const Json& guild) {
  if (!scene.user || scene.locked) return false;
  if (isTrue(guild, "can_manage_appearance")) return true;
  if (ownsGuild(scene, guild)) return true;
  // The roles in the scene belong to the open guild and say nothing about another.
  if (!scene.guild || stringAt(*scene.guild, "id") != stringAt(guild, "id")) return false;
  return can(scene, Permissions::kServerSettings);
}

bool PermissionRules::readable(const Scene& scene, const Json& channel) {
  if (!scene.user || scene.locked) return false;
  return Permissions::accessible(*scene.user, channel);
}

}  // namespace kivora
