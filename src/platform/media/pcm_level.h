#pragma once
// The level of a received voice, read off its decoded samples where they
// pass: mono 16-bit PCM, measured over whole intervals of its rate the way
// GStreamer's level element measures them (the mean square and the largest
// square of the samples over full scale, in dB). A voice measured here posts
// no message per interval, so no thread but its own wakes for it.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kivora {

struct PcmLevelReading {
  // Digital silence reads -700 dB RMS and a peak of -350 dB.
  double rmsDb = 0.0;
  double peakDb = 0.0;
  double seconds = 0.0;
};

class PcmLevelMeter {
 public:
  // `intervalFrames`: how many samples each reading covers (at least one).
  PcmLevelMeter(int rate, int intervalFrames);

  // Counts `count` samples. When they complete an interval, answers its
  // reading (the samples after it start the next one); a buffer that spans
  // more than one interval answers the last whole one.
  std::optional<PcmLevelReading> add(const int16_t* samples, size_t count);

 private:
  int rate_;
  int intervalFrames_;
  int frames_ = 0;
  double squares_ = 0.0;
  double peak_ = 0.0;
};

}  // namespace kivora
