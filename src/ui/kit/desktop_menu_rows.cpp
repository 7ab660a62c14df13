/*
 * Turns menu actions into widgets: a row the action builds itself, a divider, or a KMenuItem set
 * up from the action's fields. Submenus call the same function again, but only when their panel is
 * built.
 */
#include "ui/kit/desktop_menu_rows.h"

#include <QPointer>
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"

namespace kivora {

QList<QWidget*> desktopMenuRows(const QWidget* context, const std::vector<MenuAction>& actions, bool preserveOrder) {
  QList<QWidget*> rows;
  KivoraContext ctx(context);
  auto translated = [&ctx](const QString& key) { return ctx.hasApp() ? ctx.t(key) : key; };
  for (const MenuAction& action : arrangedMenuActions(actions, preserveOrder)) {
    if (action.rowBuilder) {
      // A builder may return null; that action then gets no row.
      if (QWidget* row = action.rowBuilder()) rows << row;
      continue;
    }
    if (action.isDivider()) {
      rows << new KMenuDivider;
      continue;
    }
    KMenuItem::Options o;
    if (action.leading) o.leading = action.leading();
    // The icon is a fallback, used only without a submenu or a leading widget and when it names a
    // glyph.
    if (!action.submenu && !o.leading && action.icon.codePoint() != 0) o.icon = action.icon;
    o.destructive = action.destructive();
    o.closeOnTap = true;
    // The callback is made before the item exists, so both share this holder, which is filled in
    // below. It turns null when the row is deleted, and onTapAt then gets an empty rectangle.
    auto row = std::make_shared<QPointer<KMenuItem>>();
    if (action.enabled && !action.submenu) {
      const std::function<void()> onTap = action.onTap;
      const std::function<void(QRectF)> onTapAt = action.onTapAt;
      o.onTap = [row, onTap, onTapAt] {
        // The variant that takes a position wins when both are set.
        if (onTapAt) {
          onTapAt(*row ? anchorRectOf(row->data()) : QRectF());
        } else if (onTap) {
          onTap();
        }
      };
    }
    if (action.enabled && action.submenu) {
      const auto submenu = action.submenu;
      o.submenu = [submenu](KMenuHost& host) -> QWidget* { return new KMenuPanel(desktopMenuRows(&host, submenu())); };
    }
    auto* item = new KMenuItem(translated(action.label), std::move(o));
    item->setObjectName(QStringLiteral("menu-") + action.label);
    *row = item;
    rows << item;
  }
  return rows;
}

}  // namespace kivora
