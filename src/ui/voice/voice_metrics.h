/*
 * Fixed layout values for the voice widgets, grouped into one struct per surface. Each struct has
 * a single constexpr instance beside it, so drawing and layout code reads named members instead of
 * repeating literals. The one function takes its colour from the theme it is given, so it follows
 * the theme in use.
 */
#pragma once
// Sizes of the voice screens, in logical pixels.
#include <QColor>

#include "ui/design/kivora_theme.h"

namespace kivora {

struct KVoicePreviewMetrics {
  double gridInset = 12;
  double gridGap = 12;
  int cardHeight = 210;
  int cardInset = 12;
  int cardGap = 4;
  double cardRadius = 14;
  double avatar = 60;
  double statusIcon = 18;
  double ringWidth = 3;
  double ringGap = 5;
  int buttonGap = 8;
};
// With inline, the sources that include this header share one object instead of each holding a
// copy.
inline constexpr KVoicePreviewMetrics kVoicePreviewMetrics{};

struct KVoicePageMetrics {
  int desktopFrom = 900;
  int chatToggle = 19;
  int controlIcon = 20;
  int controlIconPhone = 24;
  int controlPadV = 13;
  int controlPadH = 18;
  int controlPadHPhone = 12;
  double controlRadius = 12;
  int barGap = 8;
  int bodyInset = 16;
  int tileGap = 8;
  double tileCompactBelow = 130;
  double tileRadius = 10;
  double tileRingWidth = 3;
  int emptyWidth = 480;
  int mascot = 128;
  // Milliseconds, not pixels: the least delay VoicePage gives its speaking timer, so a computed 0
  // becomes 1.
  int speakingTimerMinMs = 1;
};
inline constexpr KVoicePageMetrics kVoicePageMetrics{};

struct KVoiceStripMetrics {
  int minUpperHeight = 40;
  int icon = 16;
  int buttonIcon = 19;
  int titleSize = 12;
  int locationSize = 11;
  int inset = 8;
  double radius = 8;
};
inline constexpr KVoiceStripMetrics kVoiceStripMetrics{};

// The secondary ink of a text.
inline QColor voiceMutedInk(const KivoraTheme& theme) { return theme.colors.onSurfaceVariant; }

struct KVoiceSourcesMetrics {
  int panelWidth = 360;
  int panelInset = 8;
  int maxHeight = 480;
  int gap = 8;
  double titleSize = 16;
  double icon = 16;
  int progressHeight = 4;
};
inline constexpr KVoiceSourcesMetrics kVoiceSourcesMetrics{};

struct KCameraDeviceMetrics {
  int menuWidth = 300;
  double arrowIcon = 14;
  int arrowMinWidth = 28;
  int arrowMinHeight = 44;
};
inline constexpr KCameraDeviceMetrics kCameraDeviceMetrics{};

struct KStageMetrics {
  int inset = 12;
  int gap = 8;
  double icon = 18;
  double titleSize = 16;
  int listMaxHeight = 170;
};
inline constexpr KStageMetrics kStageMetrics{};

}  // namespace kivora
