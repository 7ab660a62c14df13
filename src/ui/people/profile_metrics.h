/*
 * Holds the layout numbers as default member values of plain structs, each with one inline
 * constexpr instance, so the files that include it share the same compile-time values.
 */
#pragma once
// Sizes of the profile screens, the status editor and picker, the identity
// card and the buttons on a person.
namespace kivora {

struct ProfileTagMetrics {
  int insetH = 8;
  int insetV = 3;
  double radius = 6;
  double text = 12;
};
inline constexpr ProfileTagMetrics kProfileTag{};

struct ProfilePageMetrics {
  int narrowHeader = 224;
  int wideHeader = 125;
  // The strip is shorter than narrowHeader: 224 - 152 leaves 72 below it without gradient or
  // banner.
  int narrowStrip = 152;
  int narrowAvatar = 96;
  int wideAvatar = 80;
  int headerRadius = 10;
  int bubbleRadius = 18;
  int close = 19;
  int closeInset = 6;
  int dialogWidth = 480;
  int dialogHeightMargin = 70;
  int maxWidth = 850;
  int gap = 8;
  int padding = 16;
  int divider = 28;
  int tabBarWidth = 32;
  int tabBarHeight = 2;
  double headline = 24;
  int phoneHeader = 218;
  int phoneBanner = 150;
  int phoneAvatar = 88;
  int editorPreview = 300;
  int editorTwoColumns = 880;
  int swatch = 28;
  int collectionHeight = 330;
};
inline constexpr ProfilePageMetrics kProfilePage{};

struct StatusEditorMetrics {
  // menuWidth is 20 more than contentWidth, so change the two together to keep that margin.
  int menuWidth = 400;
  int contentWidth = 380;
  int tileHeight = 56;
  int symbol = 24;
  int radio = 24;
  int radioRing = 2;
  int radioDot = 7;
  int gap = 8;
  int cardGap = 16;
};
inline constexpr StatusEditorMetrics kStatusEditor{};

struct IdentityCardMetrics {
  // The card has a fixed width of 296, so the panel must stay wider; the 16 left over is the room
  // around the card.
  int panelWidth = 312;
  int cardWidth = 296;
  int avatar = 48;
  int qr = 220;
  int quietZone = 16;
  int gap = 10;
};
inline constexpr IdentityCardMetrics kIdentityCard{};

}  // namespace kivora
