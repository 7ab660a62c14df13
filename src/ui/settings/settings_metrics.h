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
  int searchHeight = 32;
  // The desktop layout from this window width on; the phone layout below.
  int desktopFrom = 900;
  int phoneHeaderHeight = 56;
  int phoneRowHeight = 48;
  int phoneLogoutGap = 20;
  // Panels.
  int blockGap = 8;
  int capFieldWidth = 180;
  int framedPanelWidth = 860;
  int widePanelWidth = 1100;
  int qrSize = 180;
  int sessionTileFrom = 520;
  int sessionGap = 12;
  int markSize = 28;
  int markRadius = 6;
  int themeCardMin = 88, themeCardMax = 156;
  int themeCardGap = 8;
  int themePreviewHeight = 56;
  int themePreviewRadius = 6;
  int themeCardRadius = 12;
  int brandSize = 150;
  int phoneAccountWidth = 850;
  int phoneAvatar = 62;
};

inline constexpr SettingsMetrics kSettingsMetrics{};

}  // namespace kivora
