/*
 * Scales one track's volume by the master volume.
 */
#include "model/voice_volume.h"

#include <algorithm>
#include <cmath>

namespace kivora {

namespace {
// NaN compares false with both bounds, so std::clamp cannot bring it into range; it is caught
// first.
double clampOrZero(double v, double hi) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, hi); }
}  // namespace

double voiceTrackVolume(bool muted, bool screenAudio, double masterVolume, double voiceVolume, double streamVolume) {
  if (muted) return 0.0;
  const double track = clampOrZero(screenAudio ? streamVolume : voiceVolume, 2.0);
  return track * clampOrZero(masterVolume, 1.0);
}

}  // namespace kivora
