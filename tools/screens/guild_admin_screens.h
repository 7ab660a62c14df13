#pragma once
// Renders the server settings and the create-or-join page:
// <folder>/guild-admin-desktop-<brightness>-<scene>.png at 1280 px for the
// scenes members, member-menu, invites, emojis, roles, role-editor, audit,
// create, customize, join-preview and join-expired, and
// guild-admin-phone-<brightness>-<scene>.png at 420 px for create, join and
// members.
#include <QDir>

class QApplication;

namespace kivora {

void renderGuildAdminScreens(QApplication& app, const QDir& out);

}  // namespace kivora
