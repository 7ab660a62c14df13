#pragma once
// The user footer's sizes, in logical pixels; "× s" is the desktop scale.
#include <QMargins>

namespace kivora {

struct KFooterMetrics {
  double minHeight = 52;  // × s
  int padH = 8;
  double radius = 8;
  int buttonHeight = 32;
  int mainWidth = 32;
  int arrowWidth = 18;
  double corner = 8;
  double mainIcon = 20;
  double arrowIcon = 12;
  int gap = 4;
  double avatar = 32;  // × s
  int identityGap = 8;
  QMargins identityPadding{4, 4, 8, 4};
  double nameSize = 14;
  double usernameSize = 12;
  int hoverMs = 120;
  double softHighlight = 0.55;
  double menuGap = 8;
};
inline constexpr KFooterMetrics kFooterMetrics{};

// The voice menu and the status menu.
struct KVoiceMenuMetrics {
  int width = 220;
  int padding = 8;
  int deviceWidth = 280;
  int noiseWidth = 320;
  double settingsIcon = 18;
  double sensitivityMin = -90;
  double sensitivityMax = -10;
  double sensitivityMissing = -50;
  double volumeMissing = 1;
  int statusWidth = 300;
  int durationWidth = 180;
  double presenceSymbol = 12;
};
inline constexpr KVoiceMenuMetrics kVoiceMenuMetrics{};

}  // namespace kivora
