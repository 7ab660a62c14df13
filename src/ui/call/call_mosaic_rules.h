#pragma once
// How the call mosaic sizes its grid: the column count and tile width that
// make 16:9 tiles as large as the box allows, and the focused view's sizes.
#include <QSizeF>
#include <optional>

namespace kivora {

struct MosaicMetrics {
  double gap = 8;
  double maxTileWidth = 960;
  double minTileWidth = 180;
  double compactMinTileWidth = 120;
  double stripHeight = 112;
  double compactStripHeight = 72;
  double radius = 14;
  double stripRadius = 10;
  double ring = 3;
  double focusRing = 2;
  int ringMs = 120;
  // The main card's overlay buttons: 6 from its top and right, 4 apart.
  double overlayInset = 6;
  double overlaySpacing = 4;
  double overlayButton = 48;
  double overlayRadius = 10;
  double overlayOpacity = 0.62;
  // The fullscreen view's exit button, inside the top right corner.
  double exitInset = 8;
  int fullscreenFadeMs = 160;
};
inline constexpr MosaicMetrics kMosaicMetrics{};

struct MosaicGrid {
  int columns = 1;
  double tileWidth = 0;
  bool operator==(const MosaicGrid&) const = default;
};

// `height` none: a box without a height limit (the tiles only fill the width).
MosaicGrid mosaicGrid(int count, double width, std::optional<double> height, bool compact, double minTileWidth,
                      double gap = kMosaicMetrics.gap, double maxTileWidth = kMosaicMetrics.maxTileWidth);

// The focused view: the main tile's width and the strip's height (0 without
// other tiles).
struct MosaicFocusSizes {
  double mainWidth = 0;
  double mainHeight = 0;
  double strip = 0;
  double stripTileWidth = 0;
};
MosaicFocusSizes mosaicFocusSizes(double width, std::optional<double> height, bool compact, bool others);

}  // namespace kivora
