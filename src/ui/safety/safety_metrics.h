#pragma once
// The safety screens' own sizes, in logical pixels.

namespace kivora {

struct SafetyMetrics {
  // The restricted-account page: the gap between the notice and the way
  // out.
  int restrictedActionGap = 16;
};
inline constexpr SafetyMetrics kSafetyMetrics{};

}  // namespace kivora
