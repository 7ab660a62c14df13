#pragma once
// Sizes of the composer column.
namespace kivora {

struct ComposerMetrics {
  double sideMargin = 20;
  // The side chat of a voice room, or a narrow desktop conversation.
  double tightSideMargin = 8;
  double rowTop = 6;
  double rowBottom = 10;
  double rowSpacing = 4;
  double bannerPadding = 6;
  double suggestionHeight = 30;
  double desktopIcon = 18;
  double phoneIcon = 24;
  double failureTextPixels = 12;
  double chipSpacing = 6;
  double chipRadius = 11;
  double progressHeight = 2;
  // Room under the last row of the phone layout's attachment sheet.
  int sheetBottom = 16;
  // The share of the window's height the attachment sheet opens at.
  double attachSheetShare = 0.35;
};

inline constexpr ComposerMetrics kComposerMetrics{};

}  // namespace kivora
