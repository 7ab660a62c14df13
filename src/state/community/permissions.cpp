// The permission checks screens and the state ask: fed from the open guild
// and channel, the member list and the session, decided by PermissionRules.
#include "state/community/community_area.h"
#include "state/community/permission_rules.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

bool lockedSession(const SessionArea& session) {
  return session.restricted() || session.sanction() || session.guardianLocked();
}

}  // namespace

const QStringList& CommunityArea::ownRoleIds() const {
  const std::optional<User>& user = root().session().user();
  const QString userId = user ? user->id() : QString();
  if (_ownRoles_.membersRevision != membersRevision_ || _ownRoles_.userId != userId) {
    _ownRoles_.ids = userId.isEmpty() ? QStringList() : PermissionRules::ownRoleIds(members_, userId);
    _ownRoles_.membersRevision = membersRevision_;
    _ownRoles_.userId = userId;
  }
  return _ownRoles_.ids;
}

std::optional<QString> CommunityArea::dmSendCode() const {
  const std::optional<Channel> open = root().navigation().channel();
  return open ? open->dmSendCode() : std::nullopt;
}

quint64 CommunityArea::permissionMask() const {
  const KivoraState& state = root();
  const std::optional<Guild> guild = state.navigation().guild();
  const std::optional<Channel> channel = state.navigation().channel();
  const std::optional<User>& user = state.session().user();
  PermissionRules::Scene scene;
  scene.user = user ? &*user : nullptr;
  scene.guild = guild ? &guild->json() : nullptr;
  scene.channel = channel ? &channel->json() : nullptr;
  scene.ownRoleIds = &ownRoleIds();
  return PermissionRules::permissionMask(scene);
}

bool CommunityArea::can(quint64 bits) const {
  const KivoraState& state = root();
  const std::optional<Guild> guild = state.navigation().guild();
  const std::optional<Channel> channel = state.navigation().channel();
  const std::optional<User>& user = state.session().user();
  PermissionRules::Scene scene;
  scene.user = user ? &*user : nullptr;
  scene.locked = lockedSession(state.session());
  scene.guild = guild ? &guild->json() : nullptr;
  scene.channel = channel ? &channel->json() : nullptr;
  scene.ownRoleIds = &ownRoleIds();
  scene.sendCode = channel && channel->dmSendCode().has_value();
  return PermissionRules::can(scene, bits);
}

bool CommunityArea::canIn(const Channel& channel, quint64 bits) const {
  const KivoraState& state = root();
  const QString guildId = channel.guildId();
  std::optional<Guild> guild;
  if (!guildId.isEmpty()) {
    for (const Guild& g : guilds_)
      if (g.id() == guildId) {
        guild = g;
        break;
      }
    if (!guild) return false;
  }
  static const QStringList none;
  const std::optional<User>& user = state.session().user();
  PermissionRules::Scene scene;
  scene.user = user ? &*user : nullptr;
  scene.locked = lockedSession(state.session());
  scene.guild = guild ? &guild->json() : nullptr;
  scene.channel = &channel.json();
  scene.ownRoleIds = guild && state.navigation().guildId() == guildId ? &ownRoleIds() : &none;
  scene.sendCode = channel.dmSendCode().has_value();
  return PermissionRules::can(scene, bits);
}

bool CommunityArea::canEditGuild(const Guild& target) const {
  const KivoraState& state = root();
  const std::optional<Guild> guild = state.navigation().guild();
  const std::optional<Channel> channel = state.navigation().channel();
  const std::optional<User>& user = state.session().user();
  PermissionRules::Scene scene;
  scene.user = user ? &*user : nullptr;
  scene.locked = lockedSession(state.session());
  scene.guild = guild ? &guild->json() : nullptr;
  scene.channel = channel ? &channel->json() : nullptr;
  scene.ownRoleIds = &ownRoleIds();
  scene.sendCode = channel && channel->dmSendCode().has_value();
  return PermissionRules::canEditGuild(scene, target.json());
}

}  // namespace kivora
