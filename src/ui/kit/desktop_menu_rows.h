#pragma once
// A list of menu actions as the rows of a desktop menu panel.
#include <QList>
#include <vector>
#include "ui/kit/menu_action.h"

class QWidget;

namespace kivora {

// The views of a desktop menu panel for `actions` (in the order
// arrangedMenuActions gives): rows that close the menu before their action
// runs, dividers between the groups, submenus in panels of their own.
QList<QWidget*> desktopMenuRows(const QWidget* context, const std::vector<MenuAction>& actions,
                                bool preserveOrder = false);

}  // namespace kivora
