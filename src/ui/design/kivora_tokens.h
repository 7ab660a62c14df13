#pragma once
// The design system's fixed measures, per control of the kit: sizes and
// spacings in logical pixels (before the text scaler, for text sizes),
// corner radii, and durations in milliseconds (KMotion::of turns a
// duration into 0 when motion is off). What differs between the desktop and
// the phone variant is in the theme's KComponentMetrics instead; a feature
// with measures of its own keeps them in its <feature>_metrics.h.
#include <QMargins>
#include <QSize>
#include <QSizeF>

namespace kivora {

// The application's style sheet for Qt's standard widgets, beyond what the
// theme's component metrics hold. Paddings are {horizontal, vertical}.
struct KSheetMetrics {
  int border = 1;
  // A focused or invalid input's border; its padding shrinks to match.
  int focusBorder = 2;
  QSize tooltipPadding{8, 4};
  double tooltipTextSize = 13;
  QSize buttonMargin{4, 2};
  QSize textButtonPadding{12, 8};
  QSize comboPadding{12, 9};
  double comboTextSize = 15;
  int comboMinHeight = 20;
  int comboArrowWidth = 28;
  int popupListPadding = 4;
  int menuPadding = 6;
  QSize menuItemPadding{14, 7};
  double menuItemRadius = 8;
  QSize menuSeparatorMargin{8, 5};
  double menuBarItemRadius = 6;
  int listItemPaddingH = 8;
  int headerPadding = 6;
  QSize tabPadding{16, 10};
  int tabUnderline = 2;
  int checkSpacing = 8;
  double checkTextSize = 15;
  int checkIndicator = 16;
  double checkRadius = 3;
  int radioIndicator = 14;
  double radioRadius = 9;
  int indicatorBorder = 2;
  int scrollHandleMin = 24;
  int sliderGroove = 4;
  double sliderGrooveRadius = 2;
  int sliderHandle = 14;
  // How far the handle reaches beyond the groove on each side.
  int sliderHandleOverhang = 5;
  double sliderHandleRadius = 7;
  int progressHeight = 6;
  double progressRadius = 3;
};
inline constexpr KSheetMetrics kSheetMetrics{};

// The window as a whole.
struct KWindowMetrics {
  // From this width on (logical pixels) the window is the desktop layout:
  // the shell, its bar and its popovers; below it the phone layout.
  int desktopFrom = 900;
};
inline constexpr KWindowMetrics kWindowMetrics{};

struct KMotionMetrics {
  int frameMs = 16;
  int standardMs = 180;
  // The cross-fade between the two brightnesses.
  int themeFadeMs = 200;
};
inline constexpr KMotionMetrics kMotionMetrics{};

// Hover and press of buttons: a little larger and tilted, or smaller.
struct KMicroMotionMetrics {
  int durationMs = 150;
  double hoverScale = 1.05;
  double pressScale = 0.94;
  double hoverTurns = -0.012;
};
inline constexpr KMicroMotionMetrics kMicroMotionMetrics{};

struct KButtonMetrics {
  int iconSize = 16;
  int iconGap = 8;
  // The keyboard focus ring, drawn in the sheet's margin around the button.
  double focusWidth = 2;
};
inline constexpr KButtonMetrics kButtonMetrics{};

struct KIconMetrics {
  // An icon given no size, and the icon button's own default, which the
  // phone variant shows larger.
  double ambientSize = 24;
  double buttonSize = 19;
  double phoneButtonSize = 24;
  double buttonFocusWidth = 2;
};
inline constexpr KIconMetrics kIconMetrics{};

struct KFieldMetrics {
  int gapBelow = 14;
  double labelSize = 12;
  int boxPaddingV = 8;
  int rowSpacing = 8;
  int labelSpacing = 1;
  int errorSpacing = 4;
  double suffixSize = 20;
  // Room a multi-line input keeps below its last line.
  int linesPadding = 8;
  double borderWidth = 1;
  double activeBorderWidth = 2;
};
inline constexpr KFieldMetrics kFieldMetrics{};

struct KDialogMetrics {
  int transitionMs = 160;
  QMargins padding{24, 24, 24, 20};
  int spacing = 16;
  int buttonSpacing = 8;
  int minWidth = 280;
  int maxWidth = 560;
  // Room the card leaves to the window's edges.
  int windowMargin = 24;
  double barrierOpacity = 0.54;
  double enterScale = 0.96;
  int promptFieldWidth = 380;
  // A bottom sheet: as wide as the window up to this, at most this share
  // of its height, sliding up from the bottom edge.
  int sheetMaxWidth = 640;
  double sheetMaxHeightShare = 0.9;
  int sheetTransitionMs = 250;
  // Dragged by its grip, a sheet grows up to the largest share of the
  // window's height; one pulled below the smallest (or below its opening
  // height, when that is less) and let go is dismissed.
  double sheetDragMinShare = 0.30;
  double sheetDragMaxShare = 0.95;
};
inline constexpr KDialogMetrics kDialogMetrics{};

struct KToastMetrics {
  int maxToasts = 3;
  int plainLifetimeMs = 4000;
  int actionLifetimeMs = 7000;
  int entranceMs = 120;
  // How far an entering card slides down into place.
  int entranceSlide = 8;
  int edge = 16;
  int gap = 8;
  int maxWidth = 420;
  int minHeight = 40;
  double radius = 12;
  QMargins padding{12, 8, 4, 8};
  double iconSize = 16;
  int iconGap = 8;
  double textSize = 13;
  int textLines = 3;
  double countSize = 11;
  int countRadius = 10;
  QSize countPadding{6, 1};
  int countGap = 8;
  double closeSize = 15;
};
inline constexpr KToastMetrics kToastMetrics{};

struct KSnackBarMetrics {
  int lifetimeMs = 4000;
  int edge = 16;
  int maxWidth = 560;
  QMargins padding{16, 10, 8, 10};
};
inline constexpr KSnackBarMetrics kSnackBarMetrics{};

// The layout controls (ui/layout).
struct KPanelMetrics {
  int padding = 18;
  double phoneRadius = 16;
};
inline constexpr KPanelMetrics kPanelMetrics{};

struct KTagMetrics {
  double textSize = 11;
  double letterSpacing = 0.5;
  // Inside the border, across both sides.
  QSize padding{14, 4};
  int border = 1;
  double radius = 4;
};
inline constexpr KTagMetrics kTagMetrics{};

struct KPageFrameMetrics {
  int maxWidth = 1100;
  int side = 24;
  int phoneSide = 16;
  int top = 20;
  int bottom = 24;
  int headerSpacing = 20;
  int titleSpacing = 7;
  int sectionGap = 16;
};
inline constexpr KPageFrameMetrics kPageFrameMetrics{};

struct KEmptyStateMetrics {
  int margin = 20;
  double sceneSize = 140;
  double compactSceneSize = 90;
  int sceneGap = 12;
  int titleGap = 8;
  int bodyMaxWidth = 390;
  int actionGap = 18;
};
inline constexpr KEmptyStateMetrics kEmptyStateMetrics{};

struct KTileMetrics {
  int paddingH = 16;
  int paddingV = 8;
  int densePaddingV = 4;
  int spacing = 16;
  int textSpacing = 2;
};
inline constexpr KTileMetrics kTileMetrics{};

struct KSwitchMetrics {
  QSize size{40, 24};
  // The thumb's gap to the track's end, and how much smaller than the
  // track it is, when on and when off.
  double onInset = 3;
  double offInset = 5;
  double onShrink = 6;
  double offShrink = 10;
  double outlineWidth = 1.5;
  double focusWidth = 2;
};
inline constexpr KSwitchMetrics kSwitchMetrics{};

struct KSettingsRowMetrics {
  QMargins toggleMargins{2, 4, 2, 4};
  int textSpacing = 2;
  int choicePaddingV = 10;
  int choiceSpacing = 20;
  int choiceLabelMaxWidth = 225;
  int choiceComboMaxWidth = 310;
  int choiceComboMinWidth = 200;
};
inline constexpr KSettingsRowMetrics kSettingsRowMetrics{};

struct KLazyRowsMetrics {
  // The height of a row not built yet.
  int rowEstimate = 48;
};
inline constexpr KLazyRowsMetrics kLazyRowsMetrics{};

struct KActivePlatformsMetrics {
  double iconSize = 16;
  int spacing = 6;
};
inline constexpr KActivePlatformsMetrics kActivePlatformsMetrics{};

struct KLanguageOptionMetrics {
  QSize flag{24, 18};
  double flagRadius = 2;
  int spacing = 10;
  double globeSize = 24;
};
inline constexpr KLanguageOptionMetrics kLanguageOptionMetrics{};

struct KAsyncContentMetrics {
  int pendingMargin = 30;
};
inline constexpr KAsyncContentMetrics kAsyncContentMetrics{};

struct KSpinnerMetrics {
  int turnMs = 1100;
  double inset = 2;
  double strokeWidth = 2;
  int arcDegrees = 270;
};
inline constexpr KSpinnerMetrics kSpinnerMetrics{};

struct KEntranceMetrics {
  double riseDistance = 6;
};
inline constexpr KEntranceMetrics kEntranceMetrics{};

struct KSignalPulseMetrics {
  int durationMs = 240;
};
inline constexpr KSignalPulseMetrics kSignalPulseMetrics{};

struct KPageStackMetrics {
  int slideMs = 240;
  // The strip at the left edge that takes the back swipe.
  int edgeWidth = 20;
};
inline constexpr KPageStackMetrics kPageStackMetrics{};

struct KAccountFlowMetrics {
  // The smallest tap target of the phone variant.
  int phoneTarget = 48;
  int maxWidth = 1100;
};
inline constexpr KAccountFlowMetrics kAccountFlowMetrics{};

// Pictures by address (KivoraImage).
struct KImageMetrics {
  // The longest side a picture is decoded at.
  int decodeMaxSide = 2048;
  // A loading picture given no height.
  int loadingHeight = 80;
  double placeholderIconSize = 18;
};
inline constexpr KImageMetrics kImageMetrics{};

// Avatars, presence marks and the live badge.
struct KAvatarMetrics {
  // The presence mark is this share of the avatar, within [min, max].
  double presenceShare = 0.32;
  double presenceMin = 12;
  double presenceMax = 26;
  // How far the mark reaches beyond the avatar's right and bottom edges.
  double presenceOverhang = 1;
  // The square around an avatar is this much larger than the avatar.
  double boxExtra = 2;
  double initialsShare = 0.33;
  int initialsWeight = 600;
  double liveBadgeRadius = 4;
  QSize liveBadgePadding{4, 2};
  double liveBadgeTextSize = 9;
  int liveBadgeWeight = 800;
  // How far the live badge's bottom edge stands below the avatar's.
  double liveBadgeDrop = 3;
};
inline constexpr KAvatarMetrics kAvatarMetrics{};

// Desktop menus: panels, rows, submenus and the narrow floating list.
struct KMenuMetrics {
  // Room a panel keeps to the window's edges.
  double windowMargin = 8;
  double defaultGap = 8;
  int panelWidth = 220;
  int panelPadding = 8;
  double panelRadius = 8;
  double shadowOpacity = 0.28;
  double shadowOffset = 8;
  double shadowBlur = 16;
  int openMs = 110;
  int closeMs = 80;
  double enterScale = 0.97;
  int hoverOpenMs = 90;
  int hoverCloseMs = 60;
  double submenuGap = 6;
  double submenuOffset = -8;
  int rowMinHeight = 32;
  int rowDetailMinHeight = 44;
  QSize rowPadding{8, 6};
  double rowRadius = 4;
  int rowHighlightMs = 60;
  int leadingWidth = 20;
  int rowGap = 8;
  double rowIconSize = 18;
  double arrowSize = 16;
  double labelSize = 14;
  int labelWeight = 500;
  double detailSize = 12;
  int detailGap = 2;
  double checkSize = 18;
  double checkGlyphSize = 12;
  int dividerMargin = 4;
  QMargins sliderMargins{8, 8, 8, 4};
  int sliderLabelGap = 6;
  int sliderHeight = 20;
  double sliderTrack = 6;
  double sliderThumbRadius = 8;
  // A large view whose menu opens at the press or the focused element.
  QSizeF largeAnchor{360, 160};
  int pressFreshMs = 2000;
  // The light list of narrow windows.
  int floatingWidth = 265;
  int floatingRow = 38;
  int floatingExtra = 12;
  int floatingFadeMs = 120;
  double floatingRadius = 8;
  int floatingPadding = 5;
  QSize floatingButtonPadding{10, 8};
  double floatingIconSize = 16;
  int floatingIconGap = 10;
  int longPressMs = 500;
  // A selection entry of the narrow layout's popup menu.
  int narrowEntryHeight = 48;
};
inline constexpr KMenuMetrics kMenuMetrics{};

// The desktop tooltip bubble.
struct KTipMetrics {
  int delayMs = 350;
  // Below this distance from the window's top a tip shows under its control.
  double upFrom = 56;
  double maxWidth = 320;
  // What a bubble leaves of a narrow window's width.
  double widthInset = 16;
  double windowMargin = 4;
  double gap = 4;
  double rightGap = 6;
  double textSize = 14;
  int textWeight = 600;
  QSize padding{12, 8};
  double arrowBand = 5;
  double arrowWidth = 10;
  double radius = 8;
  double shadowBlur = 6;
};
inline constexpr KTipMetrics kTipMetrics{};

// The official seal and the age shield.
struct KBadgeMetrics {
  double nameSeal = 18;
  double avatarSeal = 18;
  double bannerSeal = 22;
  // How far the avatar's seal stands beyond its right and bottom edges.
  double avatarSealOverhang = 2;
  int nameGap = 6;
  int bannerInset = 10;
  double bannerRadius = 20;
  int bannerPadding = 5;
  double bannerOpacity = 0.9;
  int shieldPadding = 4;
  // The count pills: text size, least width, height, side padding and the
  // ring in the colour they sit on.
  int countTextSize = 11;
  double countMinWidth = 18;
  double countHeight = 18;
  double countPadding = 5;
  double countRing = 2;
};
inline constexpr KBadgeMetrics kBadgeMetrics{};

}  // namespace kivora
