/*
 * Lets a moderator toggle a member's roles or kick, ban or time the member out. memberActions
 * chooses between a desktop menu and a chain of dialogs; both end in the same two start functions,
 * which detach toggleMemberRole or moderateMember. The callers share one GuildMemberHandle: a role
 * change writes the new record into it and then calls its changed callback, while moderation only
 * reads the user id from it.
 */
#include "ui/guild_admin/guild_member_actions.h"

#include <QLabel>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_context.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// The open server's roles, read when the menu opens.
std::vector<Json> memberMenuRoles(const GuildAdminDeps& deps) {
  // With no server open the list is empty, and the role menu or dialog simply has no rows.
  const std::optional<Guild> guild = deps.navigation.guild();
  return guild ? objects(field(guild->json(), "roles")) : std::vector<Json>{};
}

// A dialog of choices (plain rows); the chosen key, or none.
QCoro::Task<std::optional<QString>> memberChoiceDialog(QWidget* context, QString title, QList<QPair<QString, QString>> rows) {
  KDialogBuilder builder = [title, rows](KDialogHost& dialog) -> QWidget* {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // The tap callback can outlive the dialog, so it holds the host weakly.
    QPointer<KDialogHost> host(&dialog);
    for (const auto& [key, label] : rows) {
      auto* text = new QLabel(label);
      text->setTextFormat(Qt::PlainText);
      const QString chosen = key;
      KivoraTile::Options row;
      row.onTap = [host, chosen] {
        // The std::any has to hold a QString, the type that kivoraDialog is asked for below.
        if (host) host->close(std::any(chosen));
      };
      column->addWidget(new KivoraTile(text, std::move(row)));
    }
    return kDialogCard(dialog, title, false, body, {});
  };
  QCoro::Task<std::optional<QString>> shown = kivoraDialog<QString>(std::move(builder), context);
  co_return co_await std::move(shown);
}

// The references are copied into the by-value parameters of toggleMemberRole, so the detached task
// does not depend on the menu item that started it.
void startRoleToggle(QPointer<QWidget> view, const GuildAdminDeps& deps, const QString& guildId,
               const std::shared_ptr<GuildMemberHandle>& member, const QString& roleId) {
  if (!view) return;
  detach(toggleMemberRole(view, deps, guildId, member, roleId), "member role");
}

// As with the role toggle, the request is detached, so it does not need the menu or dialog
// coroutine to stay alive.
void startModeration(QPointer<QWidget> view, const GuildAdminDeps& deps, const QString& guildId,
                   const std::shared_ptr<GuildMemberHandle>& member, const QString& action) {
  if (!view) return;
  detach(moderateMember(view, deps, guildId, member, action), "member moderation");
}

QCoro::Task<void> memberDesktopMenu(QWidget* context, GuildAdminDeps deps, QString guildId,
                              std::shared_ptr<GuildMemberHandle> member) {
  QPointer<QWidget> view(context);
  // The roles and the member are read once, as the menu opens.
  const std::vector<Json> roles = memberMenuRoles(deps);
  // This copy only decides the check marks. The toggle reads the handle again when it runs, so its
  // direction follows the member's record at that moment and not the mark.
  const Json snapshot = member->member;
  const int width = kGuildAdminMetrics.menuWidth;
  KMenuBuilder rolesPanel = [view, deps, guildId, member, roles, snapshot, width](KMenuHost&) -> QWidget* {
    QList<QWidget*> rows;
    for (const Json& role : roles) {
      const QString roleId = stringAt(role, "id");
      KMenuItem::Options o;
      o.checked = memberHasRole(snapshot, roleId);
      // The marks are fixed when the menu opens, so a menu left open would show an outdated one
      // after a tap.
      o.closeOnTap = true;
      o.onTap = [view, deps, guildId, member, roleId] { startRoleToggle(view, deps, guildId, member, roleId); };
      rows.append(new KMenuItem(stringAt(role, "name"), std::move(o)));
    }
    return new KMenuPanel(rows, width);
  };
  KMenuBuilder builder = [view, deps, guildId, member, rolesPanel, width](KMenuHost&) -> QWidget* {
    QList<QWidget*> rows;
    KMenuItem::Options rolesRow;
    rolesRow.submenu = rolesPanel;
    rows.append(new KMenuItem(guildText(deps, QString::fromLatin1("roles")), std::move(rolesRow)));
    rows.append(new KMenuDivider);
    for (const char* action : {"kick", "ban", "timeout"}) {
      KMenuItem::Options o;
      // Comparing with a string_view compares the characters; two const char pointers would
      // compare addresses. Kick and ban come out destructive, timeout does not.
      o.destructive = action != std::string_view("timeout");
      o.closeOnTap = true;
      const QString name = QString::fromLatin1(action);
      o.onTap = [view, deps, guildId, member, name] { startModeration(view, deps, guildId, member, name); };
      rows.append(new KMenuItem(guildText(deps, QString::fromLatin1(action)), std::move(o)));
    }
    return new KMenuPanel(rows, width);
  };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::right;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchorRectOf(context), builder, options);
  co_await std::move(shown);
}

QCoro::Task<void> memberDialogs(QWidget* context, GuildAdminDeps deps, QString guildId,
                          std::shared_ptr<GuildMemberHandle> member) {
  // Two dialogs may follow each other here, and the widget can be destroyed during either, so it
  // is tested after each one.
  QPointer<QWidget> view(context);
  QList<QPair<QString, QString>> actions;
  for (const char* key : {"roles", "kick", "ban", "timeout"})
    actions.append({QString::fromLatin1(key), guildText(deps, QString::fromLatin1(key))});
  QCoro::Task<std::optional<QString>> asking = memberChoiceDialog(context, memberDisplayName(member->member), actions);
  const std::optional<QString> action = co_await std::move(asking);
  if (!action || !view) co_return;
  // Kick, ban and timeout need no further choice here; moderateMember asks its own question.
  if (*action != QLatin1String("roles")) {
    startModeration(view, deps, guildId, member, *action);
    co_return;
  }
  QList<QPair<QString, QString>> roleRows;
  // Roles are read after the first dialog, so the list is that of the server open now. The rows
  // carry no check marks: choosing a role the member already has removes it.
  for (const Json& role : memberMenuRoles(deps)) roleRows.append({stringAt(role, "id"), stringAt(role, "name")});
  QCoro::Task<std::optional<QString>> picking = memberChoiceDialog(view, guildText(deps, QString::fromLatin1("roles")), roleRows);
  const std::optional<QString> roleId = co_await std::move(picking);
  if (!roleId || !view) co_return;
  startRoleToggle(view, deps, guildId, member, *roleId);
}

}  // namespace

QCoro::Task<void> memberActions(QWidget* context, GuildAdminDeps deps, QString guildId,
                                std::shared_ptr<GuildMemberHandle> member) {
  // Both paths read the member without testing it again, so an empty handle must stop here.
  if (!context || !member) co_return;
  if (desktopPopovers(context)) {
    QCoro::Task<void> menu = memberDesktopMenu(context, std::move(deps), std::move(guildId), std::move(member));
    co_await std::move(menu);
  } else {
    QCoro::Task<void> asked = memberDialogs(context, std::move(deps), std::move(guildId), std::move(member));
    co_await std::move(asked);
  }
}

QCoro::Task<void> toggleMemberRole(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId,
                                   std::shared_ptr<GuildMemberHandle> member, QString roleId) {
  if (!context) co_return;
  KAction action = [context, deps, guildId, member, roleId]() -> QCoro::Task<void> {
    // Read inside the action, just before the request. For a member with role "7", toggling "7"
    // sends DELETE and drops it from the record; the next toggle finds it missing and sends PUT.
    const bool has = memberHasRole(member->member, roleId);
    const QString userId = memberUserId(member->member);
    if (has) {
      QCoro::Task<Json> sent = deps.api().request(
          QStringLiteral("DELETE"),
          apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members"), userId, QStringLiteral("roles"), roleId}));
      co_await std::move(sent);
    } else {
      QCoro::Task<Json> sent = deps.api().request(
          QStringLiteral("PUT"),
          apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members"), userId, QStringLiteral("roles"), roleId}));
      co_await std::move(sent);
    }
    // The row follows the change, so the next toggle undoes it.
    member->member = memberWithRole(std::move(member->member), roleId, !has);
    // Called after the record is replaced, so a listener that reads the handle sees the new roles.
    // If the request throws, neither step runs and the record keeps its old roles.
    if (member->changed) member->changed();
  };
  QCoro::Task<void> run = perform(context, std::move(action), true);
  co_await std::move(run);
}

QCoro::Task<void> moderateMember(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId,
                                 std::shared_ptr<GuildMemberHandle> member, QString action) {
  if (!context) co_return;
  // Only a ban sends a reason; a kick and a timeout ask a plain question.
  std::optional<QString> reason;
  if (action == QLatin1String("ban")) {
    QCoro::Task<std::optional<QString>> asking = prompt(context, QStringLiteral("reportDetails"));
    reason = co_await std::move(asking);
    // No answer cancels the ban, but an answer that is present and empty goes on and sends an
    // empty reason.
    if (!reason) co_return;
  } else {
    // An action other than "ban" or "kick" is handled as a timeout, both here and in the request
    // below, so a new action needs its own branch in both places.
    const QString key = action == QLatin1String("kick") ? QStringLiteral("kickConfirm") : QStringLiteral("timeoutConfirm");
    QCoro::Task<bool> asking = confirmAction(context, key);
    const bool yes = co_await std::move(asking);
    if (!yes) co_return;
  }
  // Covers both branches above, since the widget may have gone while either question was open.
  if (!context) co_return;
  // Only the id goes into the request. The handle is left out, so its record does not change and
  // its changed callback is not called after moderation.
  const QString uid = memberUserId(member->member);
  KAction request = [deps, guildId, uid, action, reason]() -> QCoro::Task<void> {
    HttpApi& api = deps.api();
    if (action == QLatin1String("kick")) {
      QCoro::Task<void> sent =
          api.deleteIfExists(apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members"), uid}));
      co_await std::move(sent);
    } else if (action == QLatin1String("ban")) {
      Json body = {{"reason", reason.value_or(QString()).toStdString()}, {"delete_days", 0}};
      QCoro::Task<Json> sent = api.request(QStringLiteral("PUT"),
                                           apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("bans"), uid}),
                                           std::move(body));
      co_await std::move(sent);
    } else {
      // The end time is worked out as the request is built, after the confirmation, so time spent
      // in the dialog does not shorten the timeout. It comes from the clock in deps, which a
      // caller can replace.
      Json body = {{"timeout_until", memberTimeoutUntil(deps.clock.now()).toStdString()}};
      QCoro::Task<Json> sent = api.request(
          QStringLiteral("PATCH"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("members"), uid}),
          std::move(body));
      co_await std::move(sent);
    }
  };
  QCoro::Task<void> run = perform(context, std::move(request), true);
  co_await std::move(run);
}

}  // namespace kivora
