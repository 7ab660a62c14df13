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
  // The signed-in account under the sidebar: its avatar and the row's margins.
  double selfAvatarSize = 32;
  QMargins selfRowMargins{12, 8, 12, 8};
  int selfRowSpacing = 10;
};
inline constexpr ShellMetrics kShellMetrics{};

}  // namespace kivora
