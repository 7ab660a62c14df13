#pragma once
// The shell's own sizes, in logical pixels: the window bar and the
// signed-in frame.
#include <QMargins>
#include <QSize>

namespace kivora {

struct ShellMetrics {
  // The bar above the pages without a shell of their own, on a wide window;
  // its title starts this far from the left edge.
  int barHeight = 34;

  // The signed-in frame: the server rail, the channel sidebar and its
  // title, and the open channel's page.
  int railWidth = 200;
  int sidebarWidth = 240;
  QMargins listTitleMargins{14, 12, 14, 8};
  QMargins pageMargins{18, 12, 18, 12};
  // A list's padding, and its rows' {horizontal, vertical} padding.
  int listPadding = 6;
  QSize listItemPadding{8, 6};
  // The shell body: the side column (the rail alone, or the rail and the
  // sidebar, a little wider under the phone theme), the sidebar column and
  // the scrims under the overlays.
  int railColumn = 68;
  int sideBlock = 316;
  int sideBlockPhoneTheme = 320;
  int sidebarColumn = 248;
  double settingsScrim = 0.55;
  double createScrim = 0.65;
  int settingsInset = 24;
  int settingsRadius = 12;
  // The server-creation page's card, centred on its scrim.
  QSize createCard{460, 540};
  // The offline and welcome strips: text size, tints, margins, icons.
  int stripTextSize = 12;
  double offlineTint = 0.12;
  double welcomeTint = 0.10;
  QMargins stripMargins{16, 6, 10, 6};
  int stripSpacing = 10;
  double stripIcon = 16;
  int footerInset = 8;
  double footerRoom = 68;  // times the desktop scale
  // A notice's action stands beside its message from this window width.
  int noticeActionBesideFrom = 600;
  // The signed-in account under the sidebar: its avatar and the row's margins.
  double selfAvatarSize = 32;
  QMargins selfRowMargins{12, 8, 12, 8};
  int selfRowSpacing = 10;
};
inline constexpr ShellMetrics kShellMetrics{};

// The notices under the bar and the conversation's decision banner.
struct KNoticeMetrics {
  QMargins margins{16, 8, 16, 8};
  int spacing = 12;
  int decisionMinHeight = 44;
  int decisionPaddingH = 12;
  int decisionPaddingV = 8;
};
inline constexpr KNoticeMetrics kNoticeMetrics{};

// The bar above the routed page.
struct KChannelHeaderMetrics {
  int height = 48;
  int sideMargin = 20;
  double leadingIcon = 21;
  int pictureGap = 5;
  double groupPicture = 25;
  int titleGap = 9;
  int topicGap = 17;
  int topicLineHeight = 20;
  int topicTextSize = 13;
  double buttonSize = 19;
  int searchGap = 8;
  int searchMinWidth = 150;
  int searchMaxWidth = 240;
  int searchHeight = 24;
  double searchRadius = 4;
  int searchTextSize = 12;
  double searchIcon = 14;
  int searchPadding = 8;
};
inline constexpr KChannelHeaderMetrics kChannelHeaderMetrics{};

// The window's own title bar.
struct KWindowBarMetrics {
  int leadingGap = 8;
  int trailingGap = 6;
  int buttonSpacing = 6;
  int contentInset = 17;
  double brandSize = 18;
  int brandGap = 10;
  int productTextSize = 12;
  double productLetterSpacing = 0.2;
  double smallButton = 17;
  double windowButton = 19;
  // The window's edges a press resizes from, while the bar shows.
  int resizeEdge = 6;
  // The system frame comes back this long after the last resize below the
  // desktop width.
  int frameDelayMs = 300;
};
inline constexpr KWindowBarMetrics kWindowBarMetrics{};

// The server rail: its entries, dividers and slots.
struct KRailMetrics {
  int iconDesktop = 48;
  int iconPhone = 40;
  int width = 68;
  int widthPhone = 64;
  int itemGap = 8;
  // A 1-pixel line with 10 above and below, inset 18 from both sides.
  int dividerHeight = 21;
  int dividerInset = 18;
  int endSlot = 36;
  int endSlotPhone = 28;
  int topGap = 12;
  int bottomButtonGap = 10;
  int bottomGapNarrow = 14;
  double bottomButtonSize = 19;
  double headIcon = 27;
  double actionIcon = 24;
  // The entry: its pill, tile and marks.
  int pillWidth = 4;
  double pillRadius = 3;
  double pillSelected = 0.66;  // of the icon side
  int pillHovered = 20;
  int pillUnread = 8;
  double tileRadius = 16;
  double tileRadiusActive = 10;
  int transitionMs = 160;
  double pinRadius = 8;
  double pinIcon = 10;
  double cornerRadius = 9;
  double cornerIcon = 11;
  double officialSeal = 18;
  // Marks stand this far outside the tile's box.
  int markOverhang = 3;
  // The views of an entry reach this far above and below its row, so the
  // marks that overhang it are drawn whole.
  int rowBleed = 6;
  // Folders: the grid's cells, inset and tint, the open group's backdrop.
  double folderCell = 0.36;
  double folderInset = 0.10;
  double folderTint = 0.22;
  double folderGroupTint = 0.16;
  double folderGroupRadius = 18;
  int folderGroupInset = 6;
  // The folder colour dialog's swatches and their rings.
  int swatchSize = 36;
  int swatchSpacing = 12;
  int swatchesPerRow = 5;
  double swatchRing = 1;
  double swatchCurrentRing = 3;
  // Dragging: the picture's lift, the source's fading, the drop marks.
  double dragScale = 1.12;
  double dragSourceOpacity = 0.28;
  int dropGap = 12;
  int dropLineHeight = 3;
  int dropLineInset = 14;
  double dropRingRadius = 18;
  int autoScrollMs = 16;
  // Views built beyond the visible part, above and below.
  int buildMargin = 120;
  constexpr int iconSize(bool phone) const { return phone ? iconPhone : iconDesktop; }
};
inline constexpr KRailMetrics kRailMetrics{};

}  // namespace kivora
