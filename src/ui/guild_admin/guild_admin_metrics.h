#pragma once
// Sizes of the server settings screens and the create-or-join page.
namespace kivora {

struct GuildAdminMetrics {
  int pageMaxWidth = 1100;
  int pagePadding = 24;
  int sectionGap = 16;
  int chipHeight = 32;
  int chipPaddingX = 14;
  int chipGap = 8;
  double chipRadius = 16;
  int memberAvatar = 36;
  int rowGap = 8;
  int menuWidth = 220;
  int invitePanelWidth = 456;
  int emojiGap = 12;
  int roleDialogWidth = 500;
  int roleDialogHeight = 470;
  int swatchSize = 32;
  int swatchRing = 3;
  int swatchGap = 10;
  int roleIcon = 20;
  int createCardWidth = 440;
  int createCardMargin = 80;
  int createAvatar = 80;
  int createAvatarNarrow = 55;
  int narrowPageMaxWidth = 790;
  int templateRowHeight = 56;
  // A window at least this wide gets the desktop popovers.
  int desktopWidth = 900;
};
inline constexpr GuildAdminMetrics kGuildAdminMetrics{};

}  // namespace kivora
