#include "platform/media/pcm_gain.h"

#include <algorithm>
#include <cmath>

namespace kivora {

void scalePcm(int16_t* samples, size_t count, double gain) {
  if (gain == 1.0) return;
  if (!(gain > 0.0)) {
    std::fill(samples, samples + count, int16_t{0});
    return;
  }
  // Fixed point as the volume element works on 16-bit samples: 2^11 is
  // unity, the gain truncated to it.
  const int32_t scale = static_cast<int32_t>(std::min(gain, 4.0) * 2048.0);
  for (size_t i = 0; i < count; ++i) {
    const int32_t scaled = (int32_t{samples[i]} * scale) >> 11;
    samples[i] = static_cast<int16_t>(std::clamp<int32_t>(scaled, INT16_MIN, INT16_MAX));
  }
}

}  // namespace kivora
