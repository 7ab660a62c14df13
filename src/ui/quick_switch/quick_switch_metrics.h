#pragma once
// The quick switcher's own sizes, in logical pixels.

namespace kivora {

struct QuickSwitchMetrics {
  // The dialog's content, and the gap between the search field and the
  // rows.
  int width = 520;
  int height = 420;
  int searchGap = 12;
  int rowSpacing = 2;

  // One row: the channel's icon centred on the row's height, the name and
  // the guild's name below it, both starting at textLeft and ending
  // textRight before the row's end.
  int rowHeight = 44;
  double iconLeft = 10;
  double iconWidth = 20;
  double iconHeight = 17;
  int textLeft = 40;
  int textRight = 8;
  int titleTop = 4;
  int titleHeight = 20;
  int subtitleTop = 22;
  int subtitleHeight = 18;
};
inline constexpr QuickSwitchMetrics kQuickSwitchMetrics{};

}  // namespace kivora
