#pragma once
// The shell's own sizes, in logical pixels: the window bar and the
// signed-in frame.
#include <QMargins>
#include <QSize>

namespace kivora {

struct ShellMetrics {
  // The bar above the pages without a shell of their own, on a wide window;
  // its title starts this far from the left edge.
  int barHeight = 32;
  int barTitleInset = 14;

  // The signed-in frame: the server rail, the channel sidebar and its
  // title, and the open channel's page.
  int railWidth = 200;
  int sidebarWidth = 240;
  QMargins listTitleMargins{14, 12, 14, 8};
  QMargins pageMargins{18, 12, 18, 12};
  // A list's padding, and its rows' {horizontal, vertical} padding.
  int listPadding = 6;
  QSize listItemPadding{8, 6};
  // The shell body: the side column (the rail alone, or the rail and the
  // sidebar, a little wider under the phone theme), the sidebar column and
  // the scrims under the overlays.
  int railColumn = 68;
  int sideBlock = 316;
  int sideBlockPhoneTheme = 320;
  int sidebarColumn = 248;
  double settingsScrim = 0.55;
  double createScrim = 0.65;
  int settingsInset = 24;
  int settingsRadius = 12;
  int footerInset = 8;
  double footerRoom = 68;  // times the desktop scale
  // A notice's action stands beside its message from this window width.
  int noticeActionBesideFrom = 600;
  // The signed-in account under the sidebar: its avatar and the row's margins.
  double selfAvatarSize = 32;
  QMargins selfRowMargins{12, 8, 12, 8};
  int selfRowSpacing = 10;
};
inline constexpr ShellMetrics kShellMetrics{};

}  // namespace kivora
