#pragma once
// The read-only audit log of the server settings: one row per entry (the
// action's label, the actor's name and "created_at" as it came), laid out
// only near the viewport.
#include <QWidget>

#include "model/json.h"
#include "ui/guild_admin/guild_admin_deps.h"

namespace kivora {

class LazyRows;

class GuildAuditLog : public QWidget {
  Q_OBJECT
 public:
  GuildAuditLog(GuildAdminDeps deps, const Json& entries, QWidget* parent = nullptr);
  LazyRows* rows() const { return rows_; }

 private:
  LazyRows* rows_;
};

// The tab body: GET "/guilds/" + id + "/audit-log" once; a reload of the
// page leaves it as it is.
QWidget* guildAuditTab(GuildAdminDeps deps, QString guildId, QWidget* parent);

}  // namespace kivora
