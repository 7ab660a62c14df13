#pragma once
// Sizes of the message search page.
namespace kivora {

struct SearchPageMetrics {
  int maxWidth = 1100;
  int padding = 24;
  int gap = 12;
  int resultGap = 12;
  int cardPadding = 8;
  int cardRadius = 10;
  int progressHeight = 3;
};
inline constexpr SearchPageMetrics kSearchPage{};

}  // namespace kivora
