/*
 * Derives the microphone's bitrate from the session limits and measures the mean power of a PCM
 * chunk in decibels.
 */
#include "services/voice/audio_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kivora {

int voiceAudioBitrate(const Json& limits) {
  const Json& value = field(limits, "audio_bitrate");
  qint64 bitrate = 64000;
  if (value.is_number_integer()) {
    // Capped before the cast, since a huge unsigned value could turn negative: 2^63 becomes 2^30
    // and ends at 384000.
    bitrate = value.is_number_unsigned()
                  ? static_cast<qint64>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1u << 30))
                  : value.get<qint64>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // Casting a double outside qint64's range is undefined, hence the clamp first; 96000.9 gives
    // 96000.
    bitrate = std::isfinite(d) ? static_cast<qint64>(std::clamp(std::trunc(d), -1e12, 1e12)) : 64000;
  }
  return static_cast<int>(std::clamp<qint64>(bitrate, 32000, 384000));
}

MicrophonePublishOptions microphonePublishOptions(const Json& limits) {
  MicrophonePublishOptions options;
  options.maxBitrate = voiceAudioBitrate(limits);
  options.streamName = kPrimaryStreamName;
  return options;
}

double pcm16Decibels(const QByteArray& bytes) {
  const qsizetype n = bytes.size() / 2;
  if (n == 0) return -160.0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  double sum = 0.0;
  for (qsizetype i = 0; i < n; ++i) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    const double x = sample / 32768.0;
    sum += x * x;
  }
  if (sum == 0.0) return -160.0;
  // Samples all at 16384 scale to 0.5, a mean square of 0.25 and about -6.02 dBFS.
  return std::clamp(10.0 * std::log10(sum / static_cast<double>(n)), -160.0, 0.0);
}

}  // namespace kivora
