/*
 * Turns the voice limits and the device and capture lists into the plain values the sources panel
 * reads; it keeps no state, and the order of its input decides the order of the entries.
 */
#include "ui/voice/voice_sources_rules.h"

#include <cmath>

namespace kivora {

namespace {

int limitOf(const Json& limits, const char* key) {
  const Json& value = field(limits, key);
  if (!value.is_number()) return 1;
  const double n = value.get<double>();
  if (!std::isfinite(n)) return 1;
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  // 2.9 becomes 2, 1e9 becomes 1000000, and zero or a negative limit is kept and leaves no room.
  return int(std::trunc(std::clamp(n, -1e6, 1e6)));
}

}  // namespace

VoiceSourceLimits voiceSourceUiLimits(const Json& limits) {
  return {limitOf(limits, "max_cameras"), limitOf(limits, "max_screens")};
}

std::vector<Json> voiceSourceEntries(const std::vector<MediaDevice>& devices,
                                     const std::vector<DesktopCaptureSource>& sources) {
  std::vector<Json> out;
  for (const MediaDevice& d : devices) {
    if (d.kind != QLatin1String("videoinput")) continue;
    out.push_back(Json{{"id", d.deviceId.toStdString()}, {"name", d.label.toStdString()}, {"screen", false}});
  }
  for (const DesktopCaptureSource& s : sources)
    out.push_back(Json{{"id", s.id.toStdString()},
                       {"name", s.name.toStdString()},
                       {"screen", true},
                       {"window", s.type == QLatin1String("window")}});
  return out;
}

}  // namespace kivora
