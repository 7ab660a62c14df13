#pragma once
// The moderation actions on one member of the open server: add or remove
// its roles, kick, ban and time it out. On the desktop they are an anchored
// menu to the right of the button, with the roles as a submenu checked by
// membership; in a narrow window they are dialogs. A cancelled question
// sends nothing and shows no "saved" toast.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/guild_admin/guild_admin_deps.h"

namespace kivora {

// The member map a row shows, shared with the actions that change it: a
// role toggle that succeeded updates its "roles", and `changed` tells the
// row.
struct GuildMemberHandle {
  Json member;
  std::function<void()> changed;
};

// Opens the actions for `member` at `context`; completes when the menu or
// dialog closed (the action it started may still run).
QCoro::Task<void> memberActions(QWidget* context, GuildAdminDeps deps, QString guildId,
                                std::shared_ptr<GuildMemberHandle> member);

// The steps the menu and the dialog run, for the tests.
QCoro::Task<void> toggleMemberRole(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId,
                                   std::shared_ptr<GuildMemberHandle> member, QString roleId);
// "kick", "ban" or "timeout": asks first (a confirmation, or the ban's
// reason), then sends the request.
QCoro::Task<void> moderateMember(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId,
                                 std::shared_ptr<GuildMemberHandle> member, QString action);

}  // namespace kivora
