/*
 * Keeps one QSystemTrayIcon, created by the first successful availability check in add() and
 * deleted by remove(), and turns its clicks and menu choices into opened() and menuChosen(). add()
 * and modify() both go through apply(), which sets the picture and tooltip and builds a new menu
 * each time. modify() refuses while no icon is shown, so add() comes first.
 */
#include "platform/linux/system_tray_icon.h"

#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/badge_icon.h"

namespace kivora {

SystemTrayIcon::SystemTrayIcon(QIcon programIcon, QObject* parent)
    : TrayIcon(parent), programIcon_(std::move(programIcon)) {}

SystemTrayIcon::~SystemTrayIcon() { remove(); }

bool SystemTrayIcon::add(const TrayIconLook& look, const QList<TrayMenuItem>& menu) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  // A repeated add() reuses the icon, which keeps `activated` connected just once.
  if (!icon_) {
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit opened();
    });
  }
  apply(look, menu);
  icon_->show();
  return icon_->isVisible();
}

bool SystemTrayIcon::modify(const TrayIconLook& look, const QList<TrayMenuItem>& menu) {
  if (!icon_ || !icon_->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
  apply(look, menu);
  return true;
}

bool SystemTrayIcon::present() const {
  // Qt keeps the icon "visible" when the tray's host ends (and embeds it
  // again in the next host), so the host itself is asked.
  return icon_ && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::remove() {
  if (!icon_) return;
  icon_->hide();
  delete icon_;
  icon_ = nullptr;
  menu_.reset();
}

void SystemTrayIcon::apply(const TrayIconLook& look, const QList<TrayMenuItem>& menu) {
  if (look.image == TrayIconLook::Image::Program) {
    icon_->setIcon(programIcon_);
  } else {
    const QImage program = programIcon_.pixmap(QSize(32, 32)).toImage();
    icon_->setIcon(QIcon(QPixmap::fromImage(trayIconImage(look, program))));
  }
  icon_->setToolTip(look.tip);
  auto fresh = std::make_unique<QMenu>();
  for (int i = 0; i < menu.size(); ++i) {
    QAction* action = fresh->addAction(menu[i].label);
    action->setEnabled(menu[i].enabled);
    // `i` is captured by value and is the position in the given list: the third entry reports 2.
    connect(action, &QAction::triggered, this, [this, i] { emit menuChosen(i); });
  }
  // setContextMenu() takes no ownership. The icon gets the new menu before the move below destroys
  // the old one, so it is not left pointing at a freed menu.
  icon_->setContextMenu(fresh.get());
  menu_ = std::move(fresh);
}

}  // namespace kivora
