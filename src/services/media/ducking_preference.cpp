/*
 * Builds the ducking preference from the voice settings, with fallbacks for missing values.
 */
#include <algorithm>
#include <cmath>

#include "services/media/audio_ducking_interface.h"

namespace kivora {

DuckingPreference DuckingPreference::fromVoice(const Json& voice) {
  DuckingPreference p;
  const Json& mode = field(voice, "duck_mode");
  // A non-null mode wins: an unknown one disables ducking even if duck_others is true.
  p.enabled = mode.is_null() ? isTrue(voice, "duck_others") : (isText(mode, "speech") || isText(mode, "always"));
  p.alwaysOn = isText(mode, "always");
  const Json& amount = field(voice, "duck_amount");
  const double asked = amount.is_number() ? amount.get<double>() : 0.5;
  // Finiteness is tested first because std::clamp would let NaN through; 1.7 becomes 1.0.
  p.amount = std::clamp(std::isfinite(asked) ? asked : 0.5, 0.0, 1.0);
  p.whenISpeak = isTrue(voice, "duck_when_i_speak");
  p.whenOthersSpeak = !isFalse(voice, "duck_when_others_speak");
  return p;
}

}  // namespace kivora
