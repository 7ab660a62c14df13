#pragma once
// The brand's own sizes (logical pixels) and durations (ms): the opening
// sequence, the mascot's rhythm and the maker's vignette. The shapes of the
// logo and the mascot are drawings on their own grids and stay with them.
namespace kivora {

struct BrandMetrics {
  // The opening: the maker's vignette for at most houseLimitMs, then the
  // product logo fading in over brandFadeMs and shown for brandDurationMs.
  int houseLimitMs = 4000;
  int brandDurationMs = 850;
  int brandFadeMs = 240;
  double openingBrandSize = 230;
  double surfaceRadius = 12;

  // The mascot sways in a burst, then rests.
  int mascotBurstMs = 3600;
  int mascotPauseMs = 9000;

  // The vignette waits for the application's first frame plus
  // vignetteAfterFirstFrameMs, or vignetteMaxWaitMs at most, and leaves by
  // itself vignetteSafetyMs after it should have ended.
  int vignetteMaxWaitMs = 1800;
  int vignetteAfterFirstFrameMs = 300;
  int vignetteSafetyMs = 2800;
  int vignetteMarkTextSize = 26;
  int vignetteHintTextSize = 13;
};
inline constexpr BrandMetrics kBrandMetrics{};

}  // namespace kivora
