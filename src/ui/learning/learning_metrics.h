#pragma once
// The learning screens' own sizes, in logical pixels.

namespace kivora {

struct LearningMetrics {
  // The start-up screen: the product's mark, and the gap to the stage text.
  int startupMarkSize = 56;
  int startupStageGap = 20;
};
inline constexpr LearningMetrics kLearningMetrics{};

}  // namespace kivora
