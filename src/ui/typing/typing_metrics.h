#pragma once
// Sizes of the typing line.
namespace kivora {

struct TypingLineMetrics {
  double insetLeft = 24;
  double insetTop = 2;
  double insetRight = 20;
  double insetBottom = 8;
  double artSize = 22;
  double artGap = 3;
  double hintPixels = 10;
  double reportIcon = 15;
  int sentenceLines = 2;
};

inline constexpr TypingLineMetrics kTypingLineMetrics{};

}  // namespace kivora
