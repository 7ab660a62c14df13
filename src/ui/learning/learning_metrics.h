#pragma once
// The learning screens' own sizes, in logical pixels.

namespace kivora {

struct LearningMetrics {
  // The start-up screen: the product's full lockup, the gaps below it and
  // below the busy indicator, and the inner spacing.
  int startupMarkSize = 180;
  int startupMarkGap = 24;
  int startupStageGap = 16;
  int startupInset = 24;
  int startupBusySize = 36;
  // The banner above pages: its inset, its share of the page's height, its
  // width and the gap below it.
  int bannerInset = 8;
  double bannerHeightShare = 0.34;
  int bannerMaxWidth = 520;
  int bannerGap = 12;
  int bannerPadding = 18;
  // The ring around a control that leads to the current step.
  int ringWidth = 2;
  int ringRadius = 8;
  // The mission card.
  int cardGap = 8;
  int buttonGap = 8;
  int buttonRowGap = 4;
  // The preferences: the gap after the hint and below each profile button.
  int preferencesGap = 16;
  int profileGap = 8;
  int profilePadding = 8;
  // The learn page.
  int learnMaxWidth = 1100;
  int tileIcon = 20;
  // The invitation card.
  int inviteWidth = 300;
  int inviteInset = 12;
  int inviteRadius = 12;
  int inviteDrop = 8;
  int inviteBottomRoom = 16 + 2;
  int inviteIcon = 20;
  int inviteCloseIcon = 18;
  int inviteIconGap = 8;
  int inviteInlineGap = 12;
};
inline constexpr LearningMetrics kLearningMetrics{};

}  // namespace kivora
