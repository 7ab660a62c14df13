#pragma once
// A received voice's volume on its 16-bit samples, in place: 0 silences,
// 1 leaves them as they are, up to 2 louder, clipped at full scale as
// GStreamer's volume element clips.
#include <cstddef>
#include <cstdint>

namespace kivora {

void scalePcm(int16_t* samples, size_t count, double gain);

}  // namespace kivora
