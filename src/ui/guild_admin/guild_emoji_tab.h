#pragma once
// The "emojis" tab: "attach" asks for a name, then a picture ("png",
// "webp", "gif"), and uploads it with the name as typed; each emoji is a
// panel ":name:" with a delete button that removes it without asking.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/guild_admin/guild_admin_deps.h"

namespace kivora {

// The steps behind "attach" and the delete button, for the tests.
QCoro::Task<void> uploadGuildEmoji(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId,
                                   std::function<void()> reload);
QCoro::Task<void> deleteGuildEmoji(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId, QString emojiId,
                                   std::function<void()> reload);

QWidget* guildEmojiTab(GuildAdminDeps deps, QString guildId, int reloadCount, std::function<void()> reload,
                       QWidget* parent);

}  // namespace kivora
