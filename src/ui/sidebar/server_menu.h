#pragma once
// Everything the user can do to a whole server from the shell: the context
// menu of the server's rail entry, with its pin entries, and the drop-down
// of the server's name at the top of the channel sidebar. The lists are
// built each time a menu opens, from the state at that moment.
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/records/guild.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/menu_action.h"
#include "ui/sidebar/sidebar_deps.h"

class QLabel;

namespace kivora {

class KAdaptiveIcon;

// At most this many servers are pinned.
inline constexpr int kMaxPinnedGuilds = 5;

// The rail's menu of a server: for a member "markRead", "muteDuration",
// "notifications", "onboarding" (while its onboarding is enabled) and the
// pin entries; then "invite", "serverSettings" (when the user may edit the
// server), "copyId" and, for a member of a server without mandatory
// membership, "leaveServer".
std::vector<MenuAction> serverMenu(QWidget* context, const SidebarDeps& deps, const Guild& guild);
// "pinServer" (disabled at five pins), or "unpinServer" with "moveUp" and
// "moveDown" where the pin can move.
std::vector<MenuAction> pinActions(QWidget* context, const SidebarDeps& deps, const Guild& guild);
// The header's drop-down: the overview, the server menu's invite, settings
// and onboarding, new channel and new event for those who may, the
// notifications and mark read, and leaving, in groups.
std::vector<MenuAction> serverHeaderActions(QWidget* context, const SidebarDeps& deps, const Guild& guild);

// The server's name over the channel sidebar; a click opens its drop-down.
class ServerHeaderButton : public QWidget {
  Q_OBJECT
 public:
  ServerHeaderButton(const SidebarDeps& deps, Guild guild, QWidget* parent = nullptr);

  void setGuild(Guild guild);
  // The server as shown: its fields without the channels.
  const Guild& guild() const { return guild_; }
  bool hovered() const { return hovered_; }
  bool open() const { return open_; }
  // Opens the drop-down; `open()` holds until it has closed.
  void showMenu();
  QString accessibleText() const;
  KAdaptiveIcon* chevron() const { return chevron_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  static QCoro::Task<void> runMenu(QPointer<ServerHeaderButton> header, QRectF anchor, KMenuBuilder builder);
  void setOpen(bool open);
  void refresh();
  const SidebarDeps& deps_;
  Guild guild_;
  bool hovered_ = false;
  bool open_ = false;
  QWidget* name_ = nullptr;
  KAdaptiveIcon* chevron_ = nullptr;
};

}  // namespace kivora
