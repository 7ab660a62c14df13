#include "platform/media/pcm_level.h"

#include <algorithm>
#include <cmath>

namespace kivora {

PcmLevelMeter::PcmLevelMeter(int rate, int intervalFrames)
    : rate_(std::max(rate, 1)), intervalFrames_(std::max(intervalFrames, 1)) {}

std::optional<PcmLevelReading> PcmLevelMeter::add(const int16_t* samples, size_t count) {
  std::optional<PcmLevelReading> out;
  // Full scale is 2^15, as the level element takes it for 16-bit samples.
  constexpr double kScale = 1.0 / 32768.0;
  // The level element's own floor (a float): silence reads -700 dB RMS and
  // a peak of -350 dB, never -inf.
  constexpr double kFloor = static_cast<double>(1e-35f);
  size_t at = 0;
  while (at < count) {
    const size_t take = std::min(count - at, static_cast<size_t>(intervalFrames_ - frames_));
    // Integer sums are exact here: an interval of up to 2^31 / 2^30 samples
    // cannot overflow 64 bits.
    int64_t squares = 0;
    int32_t loudest = 0;
    for (size_t i = at; i < at + take; ++i) {
      const int32_t s = samples[i];
      squares += int64_t{s} * s;
      loudest = std::max(loudest, s * s);
    }
    squares_ += static_cast<double>(squares) * kScale * kScale;
    peak_ = std::max(peak_, static_cast<double>(loudest) * kScale * kScale);
    frames_ += static_cast<int>(take);
    at += take;
    if (frames_ == intervalFrames_) {
      PcmLevelReading reading;
      reading.rmsDb = 20.0 * std::log10(std::sqrt(squares_ / frames_) + kFloor);
      reading.peakDb = 10.0 * std::log10(peak_ + kFloor);
      reading.seconds = static_cast<double>(frames_) / rate_;
      out = reading;
      frames_ = 0;
      squares_ = 0.0;
      peak_ = 0.0;
    }
  }
  return out;
}

}  // namespace kivora
