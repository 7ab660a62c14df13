#pragma once
// One entry of a context menu or action list, described once and shown as a
// desktop menu row or as an entry of the narrow layout's floating list.
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>
#include "ui/kit/k_icon_data.h"

class QWidget;

namespace kivora {

struct MenuAction {
  // A text key, translated when shown; "-" marks a divider.
  QString label;
  // Shown before the label in a desktop row (an emoji, a small avatar); the
  // row then shows no icon.
  std::function<QWidget*()> leading;
  // When set, the desktop row is exactly this view.
  std::function<QWidget*()> rowBuilder;
  KIconData icon;
  std::function<void()> onTap;
  // When set, a desktop row calls it instead of onTap with the row's
  // rectangle in window coordinates, to anchor a follow-up popover there.
  std::function<void(QRectF)> onTapAt;
  bool enabled = true;
  std::function<std::vector<MenuAction>()> submenu;

  bool isDivider() const;
  bool destructive() const;

  static const MenuAction& divider();
};

// The actions of a desktop menu in the order they show: unless the order is
// kept, the ordinary entries, then behind a divider the destructive ones,
// then behind a divider "copyId"; dividers never lead, never trail and never
// stand twice in a row. A custom row counts as a row.
std::vector<MenuAction> arrangedMenuActions(const std::vector<MenuAction>& actions, bool preserveOrder = false);

}  // namespace kivora
