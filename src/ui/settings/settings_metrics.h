#pragma once
// The settings page's own sizes, in logical pixels.

namespace kivora {

struct SettingsMetrics {
  int navigationWidth = 232;
  int navigationPadding = 12;
  int groupTitleTop = 14, groupTitleBottom = 4;
  int rowHeight = 34;
  int rowRadius = 6;
  int rowPadding = 10;
  int rowIcon = 18;
  int rowGap = 10;
  int headerHeight = 48;
  int headerPadding = 16;
  int panelMaxWidth = 740;
  int profilePanelMaxWidth = 1040;
  int panelTop = 8;
  int titleSize = 20;
};

inline constexpr SettingsMetrics kSettingsMetrics{};

}  // namespace kivora
