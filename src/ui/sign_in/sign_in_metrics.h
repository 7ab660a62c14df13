#pragma once
// The sign-in screens' own sizes, in logical pixels, and durations, in
// milliseconds.
#include <QMargins>

namespace kivora {

struct SignInMetrics {
  // The frame (KAuthLayout): the brand panel beside the form from this
  // window width on, the form at most this wide, the two sides sharing the
  // width 5 : 6.
  int wideFrom = 1000;
  int formMaxWidth = 490;
  int brandParts = 5;
  int formParts = 6;
  int formMarginV = 24;
  int formSide = 32;
  int narrowFormSide = 16;
  // Below this width the form keeps the narrow side margins.
  int roomyFrom = 600;
  int compactGap = 24;

  // The form: the gap between its rows and below the title and hint; the
  // line between the provider button and the fields; the rows of a few
  // controls side by side; the terms row's and the failure row's room above
  // and below; the mascot blocks (social wait, guardian notice); the busy
  // bar and the gap below it; the room above the language choice.
  int formSpacing = 6;
  int titleGap = 14;
  int dividerHeight = 25;
  int rowSpacing = 8;
  QMargins termsMargins{0, 4, 0, 4};
  QMargins failureMargins{0, 4, 0, 8};
  double failureIconSize = 18;
  QMargins mascotBlockMargins{0, 8, 0, 8};
  int mascotBlockSpacing = 16;
  double mascotBlockSize = 120;
  int busyBarHeight = 4;
  int busyGap = 8;
  int languageGap = 8;

  // The social sign-in asks whether the browser finished this often; a
  // running two-step lock redraws its count-down this often.
  int socialPollMs = 1500;
  int lockTickMs = 1000;

  // The brand panel and the compact header.
  int panelMargin = 24;
  int panelSpacing = 14;
  int surfacePadding = 36;
  double surfaceRadius = 24;
  double brandSize = 120;
  double compactBrandSize = 96;
  double compactMascotSize = 56;
  int compactPadding = 16;
  double compactRadius = 16;
  double mascotShare = 0.47;
  double mascotMinSize = 48;
  // A new mascot is made only when its size moves this much.
  int mascotResizeStep = 8;
  // The room beside the mascot its wings take, as a share of its width.
  double wingRoom = 1.5;

  // The six boxes of a code.
  int codeGapBelow = 14;
  int codeSpacing = 8;
  int codeRadius = 10;
  int codeMinHeight = 52;
  int codeMaxWidth = 56;
  int codeFallbackTextSize = 24;

  // A link-like button.
  int linkPaddingV = 4;
  int linkPaddingH = 2;
  int linkFallbackTextSize = 14;

  // The card that asks to approve a sign-in in the browser.
  int approvalSpacing = 10;
  QMargins approvalMargins{12, 8, 12, 8};
  int approvalPadding = 18;
};
inline constexpr SignInMetrics kSignInMetrics{};

}  // namespace kivora
