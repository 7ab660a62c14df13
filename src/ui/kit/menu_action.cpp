/*
 * Sorts menu entries into the order in which they show and tidies the dividers. Entries are told
 * apart by their label key alone: "-" is a divider, a fixed set of keys is destructive, and
 * "copyId" forms a group of its own.
 */
#include "ui/kit/menu_action.h"

#include <QSet>

namespace kivora {

bool MenuAction::isDivider() const { return label == QLatin1String("-"); }

bool MenuAction::destructive() const {
  // These are untranslated keys and must match a label exactly; a key not listed here stays among
  // the ordinary entries.
  static const QSet<QString> labels = {QStringLiteral("delete"),        QStringLiteral("leaveServer"),
                                       QStringLiteral("block"),         QStringLiteral("report"),
                                       QStringLiteral("kick"),          QStringLiteral("ban"),
                                       QStringLiteral("deleteChannel"), QStringLiteral("removeFriend")};
  return labels.contains(label);
}

const MenuAction& MenuAction::divider() {
  static const MenuAction d = [] {
    MenuAction a;
    a.label = QStringLiteral("-");
    a.icon = lineIcon(KLineGlyph::divider);
    a.onTap = [] {};
    return a;
  }();
  return d;
}

std::vector<MenuAction> arrangedMenuActions(const std::vector<MenuAction>& actions, bool preserveOrder) {
  std::vector<MenuAction> ordered;
  if (preserveOrder) {
    ordered = actions;
  } else {
    // Within each group the given order is kept: delete, edit, copyId becomes edit, "-", delete,
    // "-", copyId.
    std::vector<MenuAction> dangerous;
    std::vector<MenuAction> copyId;
    for (const MenuAction& a : actions) {
      if (a.destructive()) {
        dangerous.push_back(a);
      } else if (a.label == QLatin1String("copyId")) {
        copyId.push_back(a);
      } else {
        ordered.push_back(a);
      }
    }
    if (!dangerous.empty()) {
      ordered.push_back(MenuAction::divider());
      ordered.insert(ordered.end(), dangerous.begin(), dangerous.end());
    }
    if (!copyId.empty()) {
      ordered.push_back(MenuAction::divider());
      ordered.insert(ordered.end(), copyId.begin(), copyId.end());
    }
  }
  std::vector<MenuAction> out;
  // Drops a divider at the start or right after another one, and the loop below trims the end.
  // With delete alone, the grouping gives "-", delete, and this leaves just delete. An entry with
  // a rowBuilder is kept even if its label is "-".
  for (MenuAction& a : ordered) {
    if (!a.rowBuilder && a.isDivider()) {
      if (out.empty() || (!out.back().rowBuilder && out.back().isDivider())) continue;
    }
    out.push_back(std::move(a));
  }
  while (!out.empty() && !out.back().rowBuilder && out.back().isDivider()) out.pop_back();
  return out;
}

}  // namespace kivora
