#pragma once
// The update screens' own sizes and durations, in logical pixels and ms.
#include <QMargins>

namespace kivora {

struct UpdateMetrics {
  QMargins stripPadding{18, 8, 18, 8};
  int panelSpacing = 6;
  int rowSpacing = 10;
  int barHeight = 6;
  int barRadius = 3;
  int colourChangeMs = 200;
  int gateMaxWidth = 480;
  int gateMascot = 120;
  QMargins gatePadding{24, 32, 24, 32};
  int gateSpacing = 14;
};
inline constexpr UpdateMetrics kUpdateMetrics{};

}  // namespace kivora
