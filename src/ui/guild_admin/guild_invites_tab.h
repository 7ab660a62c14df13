#pragma once
// The "invites" tab (the server's invites, each revocable) and the one entry
// point of the invite panel, `inviteDialog`: an anchored panel 456 wide on
// the desktop and in a narrow window, the phone sheet only under the phone
// theme. Until the browsing and phone screens bring their own, the row of
// an invite and the panel's content are the small ones here.
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/guild_admin/guild_admin_deps.h"

class QLabel;

namespace kivora {

class KButton;

// One invite of the list: code, creator, uses against the maximum (or
// "unlimited"), expiry (or "never"), label, and "revokeInvite", which asks,
// sends DELETE "/invites/" + code and then calls `changed`.
class GuildInviteRow : public QWidget {
  Q_OBJECT
 public:
  GuildInviteRow(GuildAdminDeps deps, Json invite, std::function<void()> changed, QWidget* parent = nullptr);
  const Json& invite() const { return invite_; }
  KButton* revokeButton() const { return revoke_; }
  QCoro::Task<void> revoke();

 private:
  GuildAdminDeps deps_;
  Json invite_;
  std::function<void()> changed_;
  KButton* revoke_;
};

// The panel's content for a channel (none: the server has no text channel):
// makes an invite link for it and copies it.
class GuildInviteSheet : public QWidget {
  Q_OBJECT
 public:
  GuildInviteSheet(GuildAdminDeps deps, std::optional<Json> channel, QWidget* parent = nullptr);
  const std::optional<Json>& channel() const { return channel_; }
  KButton* createButton() const { return create_; }
  QString link() const { return link_; }
  QCoro::Task<void> createInvite();

 private:
  GuildAdminDeps deps_;
  std::optional<Json> channel_;
  KButton* create_ = nullptr;
  QLabel* linkLabel_ = nullptr;
  KButton* copy_ = nullptr;
  QString link_;
};

// Where the panel opened, for the tests.
enum class InvitePanelKind { anchored, phoneSheet };
struct InvitePanelOpened {
  InvitePanelKind kind;
  std::optional<Json> channel;
};

// Opens the invite panel for `channel` (none: the rule's default) at
// `anchor` (none: the context's anchor); completes when it closes.
QCoro::Task<void> inviteDialog(QWidget* context, GuildAdminDeps deps, std::optional<QRectF> anchor = std::nullopt,
                               std::optional<Json> channel = std::nullopt);
// The last panel inviteDialog opened in this process.
const std::optional<InvitePanelOpened>& lastInvitePanel();

// The tab body: "invite", then the block "invites-" + the reload count.
QWidget* guildInvitesTab(GuildAdminDeps deps, QString guildId, int reloadCount, std::function<void()> reload,
                         QWidget* parent);

}  // namespace kivora
