#pragma once
// The presence menu: online, idle, do not disturb and invisible, the last
// three for a while or for ever.
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/footer/footer_deps.h"

namespace kivora {

struct StatusDuration {
  double seconds;  // 0: no end
  const char* label;
};
// In the order the submenu lists them.
const std::vector<StatusDuration>& statusDurations();

// The menu's panel, keyed "status-menu"; every row closes the whole menu
// before its change runs.
QWidget* statusMenu(const FooterDeps& deps);
// The same over the desktop area alone; with `customStatus`, a last row
// "setCustomStatus" that opens the status editor once the menu closed.
QWidget* statusMenu(DesktopArea& desktop, const ScreenTexts& texts, std::function<void()> customStatus = {});

}  // namespace kivora
