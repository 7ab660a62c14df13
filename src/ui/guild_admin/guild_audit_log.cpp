/*
 * Turns a server's audit entries into a list whose rows are made through callbacks. guildAuditTab
 * hands guildTabContent the request path and a builder, and the value given to that builder
 * becomes a GuildAuditLog, which copies the entries and gives LazyRows one record for each. A
 * row's build makes an AuditRow and fills it through setEntry; its update refills an existing one
 * by the same method, so both ways show an entry alike.
 */
#include "ui/guild_admin/guild_audit_log.h"

#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "model/api_path.h"
#include "ui/guild_admin/audit_action_text.h"
#include "ui/guild_admin/guild_admin_controls.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_tab_content.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

class AuditRow : public QWidget {
 public:
  AuditRow(std::function<QString(const QString&)> t, QString language, QWidget* parent = nullptr)
      : QWidget(parent), t_(std::move(t)), language_(std::move(language)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    holder_ = column;
  }
  void setEntry(const Json& entry) {
    // The old tile goes at once, which also takes it out of the layout; on the first call it is
    // null and nothing happens.
    delete tile_;
    auto* title = auditActionText(stringAt(entry, "action"), t_);
    auto* subtitle = new QLabel(auditSubtitle(entry, language_));
    subtitle->setTextFormat(Qt::PlainText);
    auto* icon = new KAdaptiveIcon(lineIcon(KLineGlyph::shield), 20);
    tile_ = new Panel(new KivoraTile(title, guildTile(icon, subtitle, nullptr, true)));
    holder_->addWidget(tile_);
  }

 private:
  std::function<QString(const QString&)> t_;
  QString language_;
  QVBoxLayout* holder_;
  QWidget* tile_ = nullptr;
};

}  // namespace

GuildAuditLog::GuildAuditLog(GuildAdminDeps deps, const Json& entries, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  rows_ = new LazyRows(0, this);
  rows_->setObjectName(QStringLiteral("guild-audit-list"));
  column->addWidget(rows_);
  // One copy shared by the callbacks of all rows, which can outlive the caller's entries. It is
  // not changed afterwards, so each captured index stays valid.
  auto list = std::make_shared<std::vector<Json>>(objects(entries));
  std::function<QString(const QString&)> t = deps.texts.t;
  const QString language = deps.texts.language ? deps.texts.language() : QString();
  QList<LazyRow> rows;
  for (size_t i = 0; i < list->size(); ++i) {
    LazyRow row;
    row.key = QString::number(i);
    row.kind = QStringLiteral("audit");
    row.estimate = 64;
    row.build = [list, i, t, language]() -> QWidget* {
      auto* w = new AuditRow(t, language);
      w->setEntry((*list)[i]);
      return w;
    };
    // The unchecked cast needs w to be a widget that build made.
    row.update = [list, i](QWidget* w) { static_cast<AuditRow*>(w)->setEntry((*list)[i]); };
    rows.append(std::move(row));
  }
  rows_->setRows(std::move(rows));
}

QWidget* guildAuditTab(GuildAdminDeps deps, QString guildId, QWidget* parent) {
  const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("audit-log")});
  GuildTabBuilder build = [deps](QWidget* context, const Json& value) -> QWidget* {
    return new GuildAuditLog(deps, value, context);
  };
  return guildTabContent(deps, path, QStringLiteral("audit"), std::move(build), true, parent);
}

}  // namespace kivora
