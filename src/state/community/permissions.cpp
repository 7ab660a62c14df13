// The permission checks screens and the state ask: fed from the open guild
// and channel, the member list and the session, decided by PermissionRules.
#include "state/community/community_area.h"
#include "state/community/permission_rules.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Who asks, and whether the session holds nothing (restricted to its
// standing, sanctioned or guardian-locked). The user lives in the session
// area, so the scene may point at it.
PermissionRules::Scene sessionScene(const SessionArea& session) {
  PermissionRules::Scene scene;
  const std::optional<User>& user = session.user();
  scene.user = user ? &*user : nullptr;
  scene.locked = session.restricted() || session.sanction() || session.guardianLocked();
  return scene;
}

// The open guild and channel, copied out of the navigation; they live as
// long as this, and a scene of them must not outlive it.
struct OpenPlace {
  explicit OpenPlace(const NavigationArea& navigation) : guild(navigation.guild()), channel(navigation.channel()) {}
  OpenPlace(const OpenPlace&) = delete;
  OpenPlace& operator=(const OpenPlace&) = delete;

  std::optional<Guild> guild;
  std::optional<Channel> channel;
};

PermissionRules::Scene openScene(const KivoraState& state, const OpenPlace& open, const QStringList& ownRoleIds) {
  PermissionRules::Scene scene = sessionScene(state.session());
  scene.guild = open.guild ? &open.guild->json() : nullptr;
  scene.channel = open.channel ? &open.channel->json() : nullptr;
  scene.ownRoleIds = &ownRoleIds;
  scene.sendCode = open.channel && open.channel->dmSendCode().has_value();
  return scene;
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
  const OpenPlace open(root().navigation());
  return PermissionRules::permissionMask(openScene(root(), open, ownRoleIds()));
}

bool CommunityArea::can(quint64 bits) const {
  const OpenPlace open(root().navigation());
  return PermissionRules::can(openScene(root(), open, ownRoleIds()), bits);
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
  PermissionRules::Scene scene = sessionScene(state.session());
  scene.guild = guild ? &guild->json() : nullptr;
  scene.channel = &channel.json();
  scene.ownRoleIds = guild && state.navigation().guildId() == guildId ? &ownRoleIds() : &none;
  scene.sendCode = channel.dmSendCode().has_value();
  return PermissionRules::can(scene, bits);
}

bool CommunityArea::canEditGuild(const Guild& target) const {
  const OpenPlace open(root().navigation());
  return PermissionRules::canEditGuild(openScene(root(), open, ownRoleIds()), target.json());
}

bool CommunityArea::sessionLocked(const SessionArea& session) {
  return session.restricted() || session.sanction() || session.guardianLocked();
}

}  // namespace kivora
