/*
 * Keeps the icon's state in memory; add() and modify() answer false while the area is unavailable,
 * and modify() also when no icon is shown.
 */
#include "platform/fake/fake_tray_icon.h"

namespace kivora {

bool FakeTrayIcon::add(const TrayIconLook& look, const QList<TrayMenuItem>& menu) {
  // Refused attempts count too.
  ++adds_;
  if (!available_) return false;
  shown_ = true;
  look_ = look;
  menu_ = menu;
  return true;
}

bool FakeTrayIcon::modify(const TrayIconLook& look, const QList<TrayMenuItem>& menu) {
  if (!available_ || !shown_) return false;
  look_ = look;
  menu_ = menu;
  return true;
}

void FakeTrayIcon::remove() {
  shown_ = false;
  look_ = {};
  menu_.clear();
}

// Going away keeps look_ and menu_, unlike remove(); coming back shows nothing until add() is
// called again.
void FakeTrayIcon::setAvailable(bool available) {
  available_ = available;
  if (!available) shown_ = false;
}

}  // namespace kivora
