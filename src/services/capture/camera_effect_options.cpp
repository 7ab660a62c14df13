/*
 * Checks a camera effect setting as a whole: each rule that fails clears one flag, and a single
 * exception at the end reports the result.
 */
#include "services/capture/camera_effect_options.h"

#include <stdexcept>

namespace kivora {

void CameraEffectOptions::validate() const {
  const bool knownEffect = effect == QLatin1String("none") || effect == QLatin1String("blur") ||
                           effect == QLatin1String("background");
  bool valid = knownEffect && backgroundFrames.size() <= kMaxFrames && durationsMs.size() == backgroundFrames.size() &&
               !(effect == QLatin1String("background") && backgroundFrames.isEmpty());
  // Summed in 64 bits with an inclusive limit: two 8 MiB frames pass, one byte more fails.
  qint64 bytes = 0;
  for (const QByteArray& frame : backgroundFrames) bytes += frame.size();
  if (bytes > kMaxFrameBytes) valid = false;
  for (int duration : durationsMs)
    if (duration < kMinDurationMs || duration > kMaxDurationMs) valid = false;
  if (!valid) throw std::invalid_argument("Invalid camera background");
}

}  // namespace kivora
