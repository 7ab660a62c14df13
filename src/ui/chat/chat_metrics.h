#pragma once
// The conversation view's sizes (logical pixels), durations and limits.
#include <QMargins>
#include <QSizeF>

namespace kivora {

struct ChatPageMetrics {
  double threadPaneStart = 360;
  double threadPaneMin = 280;
  double threadPaneMax = 520;
  // What the conversation keeps beside a thread pane.
  double threadPaneReserve = 246;
  // Below this a desktop page with a thread shows only the pane.
  double threadPaneOnlyBelow = 526;
  double dmProfileWidth = 340;
  double narrowBelow = 400;
  double memberListFrom = 500;
  double memberListWidth = 248;
  double dividerHandle = 6;
  QMargins bannerPadding{16, 8, 12, 8};
  int bannerGap = 12;
  // The border of the conversation while files are dragged over it.
  double dropBorder = 2;
};
inline constexpr ChatPageMetrics kChatPageMetrics{};

struct HistoryMetrics {
  double sideMargin = 24;
  double compactSideMargin = 14;
  // Built layouts and child widgets reach this many viewport heights beyond
  // each edge of the viewport.
  double builtScreens = 4;
  // Of those, the rows this far beyond the viewport's edges are built at
  // once; the rest after the frame, this many a turn.
  double immediateScreens = 0.5;
  int fillBatch = 4;
  // Paging starts this close to the oldest end.
  double pagingReach = 40;
  double estimatedItemHeight = 44;
  // A jump leaves this share of the free space below its target.
  double jumpAlignment = 0.35;
  int jumpMs = 180;
  int jumpSteps = 8;
  double welcomeGlyph = 28;
  double welcomeTile = 56;
  double welcomeRadius = 16;
  double separatorGap = 8;
  double separatorHeight = 28;
  double newMarkerHeight = 18;
  double newMarkerSize = 10;
  double newerRowHeight = 56;
  double wheelStep = 50;
};
inline constexpr HistoryMetrics kHistoryMetrics{};

struct MessageTileMetrics {
  double topMargin = 13;
  double avatarColumn = 47;
  double compactAvatarColumn = 38;
  double avatar = 36;
  double compactAvatar = 29;
  double radius = 6;
  double mentionBorder = 2;
  double mentionTint = 0.07;
  double nameSize = 15;
  double timeSize = 10;
  double replySize = 11;
  double tagSize = 11;
  double officialBadge = 14;
  double bodySize = 15;
  double bodyLineHeight = 1.45;
  double codeSize = 13;
  double codeRadius = 5;
  double emoji = 26;
  double chipSize = 12;
  double chipHeight = 24;
  double chipPadding = 8;
  double chipGap = 6;
  double chipRadius = 12;
  double partGap = 4;
  double bottomPadding = 3;
  double rightPadding = 12;
  double hoverBarIcon = 15;
  double hoverBarButton = 28;
  double hoverBarPadding = 3;
  double hoverBarOffset = 8;
  int entranceRise = 6;
  int roleColourRounds = 8;
  double minimumContrast = 4.5;
  // How long a touch press on a message without text is held to open its
  // actions.
  int mediaLongPressMs = 500;
};
inline constexpr MessageTileMetrics kMessageTileMetrics{};

// The phone layout's toolbar over a text selection.
struct SelectionToolbarMetrics {
  int padding = 4;
  int spacing = 4;
  int radius = 8;
  // Between the toolbar and the selected line.
  int gap = 8;
};
inline constexpr SelectionToolbarMetrics kSelectionToolbarMetrics{};

struct ChatPanelMetrics {
  int actionsWidth = 220;
  int pinsWidth = 420;
  double pinsHeightShare = 0.6;
  QSizeF pinsDialog{610, 530};
  int emojiWidth = 360;
  int emojiDialogWidth = 330;
  double emojiCell = 36;
  double emojiGlyph = 22;
  int quickEmojiSize = 18;
  double closeIcon = 19;
  // Room under the last row of the phone layout's message sheet.
  int sheetBottom = 16;
};
inline constexpr ChatPanelMetrics kChatPanelMetrics{};

struct ChatNoticeMetrics {
  double wideFrom = 440;
  double symbolMaxWidth = 144;
  double symbolHeight = 112;
  double symbolRadius = 12;
  double gap = 12;
  double padding = 12;
  double glyph = 38;
  double glyphStart = 0.78;
  int glyphMs = 650;
  double lineHeight = 1.45;
  double privacyRadius = 9;
  double privacyMargin = 16;
  double privacyPadding = 12;
  int privacyGap = 8;
};
inline constexpr ChatNoticeMetrics kChatNoticeMetrics{};

struct SideViewMetrics {
  double welcomeMargin = 24;
  double welcomeCircle = 32;
  double welcomeGlyph = 34;
  int welcomeTitleGap = 18;
  int welcomeLineGap = 8;
  double panelWidth = 248;
  double profileWidth = 340;
  double profileCardWidth = 339;
  int profilePadding = 16;
  double headerSize = 11;
  double headerSpacing = 0.4;
  QMargins headerPadding{12, 8, 12, 4};
  int listPadding = 12;
  double rowHeight = 44;
  double rowAvatar = 32;
  double dot = 4;
  double dotGap = 3;
  int labelGap = 5;
  double labelSize = 11;
};
inline constexpr SideViewMetrics kSideViewMetrics{};

struct InboxListMetrics {
  double avatar = 32;
  double headerSize = 12;
  double nameSize = 12;
  double timeSize = 11;
  double unreadDot = 6;
  double swipeIcon = 18;
  double actionIcon = 17;
  // The primary colour's share in a swipe's background.
  double swipeTint = 0.12;
  // A drag this far sideways runs the swipe's action; less springs back.
  double swipeThreshold = 88;
  // Below this a press and release is a tap.
  double swipeSlop = 8;
  QMargins headerPadding{16, 12, 16, 4};
  QMargins rowPadding{16, 8, 10, 8};
  int gap = 10;
  int lineGap = 2;
  // From this window width a row shows its mark-read and mute buttons.
  double actionsFrom = 900;
};
inline constexpr InboxListMetrics kInboxListMetrics{};

struct ThreadPaneMetrics {
  QMargins headerPadding{14, 10, 8, 10};
  QMargins boxPadding{12, 8, 12, 10};
  QMargins statusPadding{14, 6, 14, 6};
  int boxGap = 6;
  int fieldMinLines = 1;
  int fieldMaxLines = 4;
  int fieldBorder = 2;
  double threadsIcon = 19;
};
inline constexpr ThreadPaneMetrics kThreadPaneMetrics{};

struct GroupSettingsMetrics {
  double buttonIcon = 19;
  int menuWidth = 300;
  int menuPadding = 8;
  int dialogWidth = 330;
  // Room under the last row of the phone layout's sheet.
  int sheetBottom = 16;
  int dialogPadding = 16;
  int rowGap = 4;
  int bannerPadding = 8;
  int bannerGap = 8;
};
inline constexpr GroupSettingsMetrics kGroupSettingsMetrics{};

}  // namespace kivora
