#pragma once
// The context menus of the sidebar's channel and category rows. The lists
// are built each time a menu opens, from the state at that moment.
#include <vector>

#include "model/records/channel.h"
#include "ui/kit/menu_action.h"
#include "ui/sidebar/sidebar_deps.h"

class QWidget;

namespace kivora {

// Mark read, mute for a while, notifications, invite and, for a user who
// manages channels, rename.
std::vector<MenuAction> channelMenu(QWidget* context, const SidebarDeps& deps, const Channel& channel);
// Mark every channel of the category read, mute them for an hour, and for a
// manager a new channel in it and rename; then copy the category's id.
std::vector<MenuAction> categoryMenu(QWidget* context, const SidebarDeps& deps, const Channel& category);

// The channels of the open server whose "parent_id" is the category, in
// the server's order, whatever their type.
QList<Channel> categoryChildren(const NavigationArea& navigation, const QString& categoryId);

}  // namespace kivora
