#include "ui/call/call_mosaic_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivora {

MosaicGrid mosaicGrid(int count, double width, std::optional<double> height, bool compact, double minTileWidth,
                      double gap, double maxTileWidth) {
  if (count <= 0 || width <= 0) return {1, 0};
  const auto widthFor = [&](int columns) {
    return std::min(maxTileWidth, std::max(0.0, (width - (columns - 1) * gap) / columns));
  };
  if (compact) {
    const int columns = count > 2 ? 2 : 1;
    return {columns, widthFor(columns)};
  }
  MosaicGrid best{1, 0};
  for (int c = 1; c <= count; ++c) {
    const int rows = (count + c - 1) / c;
    const double heightLimited =
        height ? (*height - (rows - 1) * gap) / rows * 16.0 / 9.0 : std::numeric_limits<double>::infinity();
    const double widthLimited = std::max(0.0, (width - (c - 1) * gap) / c);
    const double w = std::min({widthLimited, heightLimited, maxTileWidth});
    // A gain of half a pixel or less keeps the smaller column count.
    if (w > best.tileWidth + 0.5) best = {c, w};
  }
  if (best.tileWidth >= minTileWidth || best.tileWidth >= std::max(0.0, width)) return best;
  // Tiles narrower than the minimum: as many columns as fit at the
  // minimum, and the grid grows taller than the box and scrolls.
  const int fit = static_cast<int>(std::floor((width + gap) / (minTileWidth + gap)));
  const int columns = std::max(1, std::min(count, fit));
  return {columns, widthFor(columns)};
}

MosaicFocusSizes mosaicFocusSizes(double width, std::optional<double> height, bool compact, bool others) {
  MosaicFocusSizes s;
  const double strip = compact ? kMosaicMetrics.compactStripHeight : kMosaicMetrics.stripHeight;
  s.strip = others ? strip : 0;
  s.stripTileWidth = strip * 16.0 / 9.0;
  const double available =
      height ? std::max(0.0, *height - (others ? strip + kMosaicMetrics.gap : 0.0)) : width * 9.0 / 16.0;
  s.mainWidth = std::max(0.0, std::min(width, available * 16.0 / 9.0));
  s.mainHeight = s.mainWidth * 9.0 / 16.0;
  return s;
}

}  // namespace kivora
