/*
 * Gives the friends screens their layout numbers as compile-time structs, each with one shared
 * constexpr instance, so that a size is changed here once for the sources that read it.
 */
#pragma once
// Sizes of the friends page, its rows and header, the new-group chooser,
// the inbox and the message search page.
namespace kivora {

struct FriendRowMetrics {
  int height = 52;
  int avatar = 32;
  int sidePadding = 8;
  int gap = 12;
  int actionGap = 8;
  int action = 32;
  int actionGlyph = 16;
  int lineGlyph = 14;
  int lineGlyphGap = 4;
  double radius = 8;
};
inline constexpr FriendRowMetrics kFriendRow{};

struct FriendsPageMetrics {
  int padding = 24;
  int gap = 12;
  int searchHeight = 40;
  int activeNowWidth = 290;
  // Not a window width by itself: the page adds activeNowWidth to it before comparing, so raising
  // either number makes the side panel appear later.
  int activeNowFrom = 760;
  int activeAvatar = 32;
  int phoneTopRow = 56;
  int playingHeight = 64;
  int playingWidth = 140;
  int playingGap = 8;
  int chipGap = 8;
};
inline constexpr FriendsPageMetrics kFriendsPage{};

struct FriendsHeaderMetrics {
  int height = 48;
  int sidePadding = 16;
  int gap = 12;
  int glyph = 20;
  int chipRadius = 6;
  int chipPaddingV = 4;
  int chipPaddingH = 10;
};
inline constexpr FriendsHeaderMetrics kFriendsHeader{};

struct GroupDialogMetrics {
  int panelWidth = 440;
  int dialogListWidth = 350;
  int rowHeight = 40;
  int gap = 12;
  int padding = 16;
};
inline constexpr GroupDialogMetrics kGroupDialog{};

}  // namespace kivora
