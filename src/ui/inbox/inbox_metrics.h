#pragma once
// Sizes of the inbox page and its popup.
namespace kivora {

struct InboxMetrics {
  int padding = 24;
  int gap = 12;
  int chipGap = 8;
  int popupPadding = 12;
  int popupWidth = 480;
  double popupHeightShare = 0.6;
  int dialogMaxWidth = 540;
  int dialogHeightMargin = 80;
  int dialogMinHeight = 240;
};
inline constexpr InboxMetrics kInbox{};

}  // namespace kivora
