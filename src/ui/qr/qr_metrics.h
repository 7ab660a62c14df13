#pragma once
// The QR screens' sizes, in logical pixels, and durations, in milliseconds.
namespace kivora {

struct QrMetrics {
  // The sign-in panel: a poll this long after each answer without a
  // session; the code this big on its light card with this much margin; the
  // room below the title; the dialog that holds the panel this wide.
  int pollMs = 2000;
  int codeSize = 220;
  int codeFrame = 8;
  int titleGap = 12;
  int spacing = 8;
  int dialogWidth = 300;

  // The scanner page: at most this wide; the gaps between its parts; the
  // room around the outcome; the confirmation panel's inner space.
  int scannerMaxWidth = 1100;
  int scannerGap = 16;
  int messageGap = 12;
  int confirmPadding = 18;
  int confirmGap = 12;
  int busyBarHeight = 4;
};
inline constexpr QrMetrics kQrMetrics{};

}  // namespace kivora
