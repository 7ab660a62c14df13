#pragma once
// The channel sidebar's sizes, in logical pixels; a value marked "× s" is
// multiplied by the desktop scale.
#include <QMargins>
#include <QSizeF>

namespace kivora {

struct KSidebarMetrics {
  int width = 248;
  int homeHeaderNarrow = 64;
  int homeHeaderDesktop = 48;
  double homeTitleSize = 22;
  double newGroupIcon = 19;
  double findRadius = 6;
  double findTextSize = 13;
  QMargins findMargins{10, 9, 10, 9};
  int bannerHeight = 96;
  double fanTextSize = 11;
  // The search and invite row under the header.
  QMargins searchRowMargins{10, 10, 10, 4};
  int searchHeight = 30;
  double searchRadius = 12;
  double searchIcon = 16;
  double searchTextSize = 13;
  double rowIcon = 19;
  // The rows' list: {left, top, right, bottom}; narrow windows have no left
  // padding and room for the phone footer below.
  QMargins listMargins{9, 12, 9, 16};
  QMargins listMarginsNarrow{0, 12, 9, 112};
  int topGap = 14;
  int homeGapNarrow = 25;
  int homeGapDesktop = 20;
  int dmHeadingHeight = 32;
  double dmHeadingSize = 12;
  double dmHeadingSizeNarrow = 10;
  double dmHeadingIcon = 16;
  double descriptionSize = 12;
  int narrowDivider = 24;
  double suggestionsSize = 15;
  int inviteButtonMargin = 10;
  double footerRoom = 68;  // × s
};
inline constexpr KSidebarMetrics kSidebarMetrics{};

// A navigation or channel row.
struct KNavRowMetrics {
  double minHeight = 32;  // × s
  double padH = 9;        // × s
  double padV = 6;        // × s
  double radius = 6;
  double icon = 20;  // × s
  int iconGap = 9;
  double labelSize = 225.0 / 14;
  double lineHeight = 1.2;
  double selectedTintNarrow = 0.10;
  int trailingGap = 6;
  // The row end: a mention pill, the unread dot, the occupancy text.
  double pillTextSize = 11;
  double pillRadius = 9;
  QSizeF pillPadding{6, 1};
  double dotSize = 5;
  double occupancySize = 12;
};
inline constexpr KNavRowMetrics kNavRowMetrics{};

// A category's header row.
struct KCategoryRowMetrics {
  double height = 24;   // × s
  double inset = 4;     // × s
  double above = 8;     // × s
  double chevron = 12;  // × s
  int chevronGap = 5;
  double nameSize = 90.0 / 7;
  double nameSizeNarrow = 13.5;
  double chevronNarrow = 14;
  int gapNarrow = 4;
  double addIcon = 13;  // × s
  double addBox = 20;   // × s
};
inline constexpr KCategoryRowMetrics kCategoryRowMetrics{};

// A direct-message row.
struct KDmRowMetrics {
  double height = 42;  // × max(1, s)
  int padH = 7;
  double radius = 6;
  int gapBelow = 3;
  double picture = 32;
  double pictureNarrow = 29;
  int pictureGap = 10;
  double nameSize = 14;
  double subtitleSize = 12;
};
inline constexpr KDmRowMetrics kDmRowMetrics{};

// The people in a voice channel, under its row.
struct KVoiceRosterMetrics {
  int visible = 5;
  double avatar = 20;
  int entryHeight = 32;
  int touchEntryHeight = 44;
  int indent = 28;
  int rightInset = 4;
  double ringWidth = 2;
  double ringGap = 2;
  double rowRadius = 8;
  int gap = 8;
  double nameSize = 14;
  double markSize = 12;
  int moreHeight = 22;
  int moreIndent = 32;
  double moreSize = 12;
};
inline constexpr KVoiceRosterMetrics kVoiceRosterMetrics{};

struct KServerHeaderMetrics {
  int height = 48;
  int sidePadding = 16;
  double nameSize = 16;
  double chevron = 18;
  int chevronGap = 8;
  int menuInset = 10;
  double menuGap = 4;
  int menuWidth = 220;
  int menuPadding = 8;
  int hoverMs = 120;
};
inline constexpr KServerHeaderMetrics kServerHeaderMetrics{};

}  // namespace kivora
