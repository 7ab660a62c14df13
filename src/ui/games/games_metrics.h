#pragma once
// The registered-games page's own sizes and durations, in logical pixels
// and ms.

namespace kivora {

struct GamesMetrics {
  int pageMaxWidth = 1100;
  int gridSpacing = 12;
  // A card column is this wide plus the spacing; the fit adds one spacing
  // for the last column, which has none after it.
  int columnPitch = 172;
  int desktopColumnsMin = 2, desktopColumnsMax = 5;
  int phoneColumnsMin = 2, phoneColumnsMax = 3;
  // The gap between a card's cover and its texts, counted in its height.
  int cardTextGap = 16;
  int cardPadding = 8;
  int tileRadius = 12;
  int rowMinHeight = 44, phoneRowMinHeight = 48;
  int rowCover = 28;
  int rowSpacing = 12;
  int rowPadding = 8;
  int listSpacing = 6;
  int buttonSpacing = 10;
  int panelSpacing = 6;
  int hoverMs = 120;
  int menuWidth = 220;
  // The cover.
  int coverRadius = 8;
  double iconShare = 0.55;
  int decodeMaxPx = 2048;
  int initialsSize = 30, smallInitialsSize = 10;
  int smallCoverWidth = 32;
  int badgeSize = 18, smallBadgeSize = 8;
  int badgeInset = 8, smallBadgeInset = 1;
  // The line-height factor of a text style that sets none.
  double defaultLineHeight = 1.4;
};
inline constexpr GamesMetrics kGamesMetrics{};

}  // namespace kivora
