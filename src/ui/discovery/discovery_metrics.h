#pragma once
// The sizes of the server directory, its cards and the server preview.
namespace kivora {

struct DiscoveryMetrics {
  double pagePadding = 16;
  double headerSpacing = 12;
  double chipSpacing = 8;
  double searchWidth = 220;
  int searchMaxLength = 200;
  double skeletonHeight = 200;
  double skeletonBlock = 90;
  double compactGap = 8;
  // Content that may remain below the view before the next page is asked.
  double pagingReach = 400;
  double cardRadius = 12;
  double compactPadding = 12;
  double compactIcon = 36;
  double compactHeight = 64;
  double chevron = 18;
  double bannerIcon = 30;
  double bannerIconRim = 3;
  double bannerIconLeft = 10;
  double bannerIconBelow = 16;
  double bannerBadge = 22;
  double textSide = 10;
  double textTop = 24;
  double textBottom = 8;
  double fallbackAvatar = 32;
  double fanLogoWidth = 0.64;
  double fanLogoHeight = 0.84;
  double fanLogoPadding = 8;
  double previewWidth = 380;
  double previewPageWidth = 440;
  double previewSheetShare = 0.88;
  double sidebarWidth = 248;
};

inline constexpr DiscoveryMetrics kDiscoveryMetrics{};

}  // namespace kivora
