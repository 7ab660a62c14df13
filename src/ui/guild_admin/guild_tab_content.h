#pragma once
// The content block of a settings tab: GET `path` through the state's REST
// client, a spinner meanwhile, the error block with "retry" on failure, the
// empty block for an empty list (when asked), else the builder's view. The
// block is named by its identity ("members-3"), so a raised reload count
// makes a new one.
#include <QString>
#include <functional>

#include "model/json.h"
#include "ui/guild_admin/guild_admin_deps.h"

class QWidget;

namespace kivora {

using GuildTabBuilder = std::function<QWidget*(QWidget* context, const Json& value)>;

QWidget* guildTabContent(const GuildAdminDeps& deps, const QString& path, const QString& identity,
                         GuildTabBuilder build, bool showEmpty, QWidget* parent);

}  // namespace kivora
