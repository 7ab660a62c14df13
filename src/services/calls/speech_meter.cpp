/*
 * Derives a speaking flag and a level from successive statistics readings. Each reading takes the
 * loudest value among the matching audio reports, then stores their energy counters as the
 * baseline for the next one. The flag outlasts a loud reading by the hold time, while the level
 * follows the current reading at once.
 */
#include "services/calls/speech_meter.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace kivora {

namespace {

double reportNumberOr(const Json& report, const char* key, double fallback) {
  const Json& value = field(report, key);
  return value.is_number() ? value.get<double>() : fallback;
}

}  // namespace

bool SpeechMeter::read(const std::vector<Json>& reports, const QString& type, qint64 nowMs, bool silent) {
  const bool before = speaking_;
  QSet<QString> seen;
  double value = 0.0;
  for (const Json& report : reports) {
    if (stringAt(report, "type") != type) continue;
    const Json& kindValue = field(report, "kind");
    // A report that names neither field is still taken as audio.
    const Json& kind = kindValue.is_null() ? field(report, "mediaType") : kindValue;
    if (!kind.is_null() && !isText(kind, "audio")) continue;
    // Taken before the counters are checked, so a report without them still contributes its level.
    value = std::max(value, reportNumberOr(report, "audioLevel", 0.0));
    const Json& energy = field(report, "totalAudioEnergy");
    const Json& duration = field(report, "totalSamplesDuration");
    if (!energy.is_number() || !duration.is_number()) continue;
    const QString id = stringAt(report, "id");
    // A report listed twice in one reading counts once.
    if (seen.contains(id)) continue;
    seen.insert(id);
    const std::pair<double, double> now = {energy.get<double>(), duration.get<double>()};
    const auto previous = energies_.constFind(id);
    // A counter that went backwards (a renegotiation) only skips this reading.
    if (previous != energies_.cend() && now.second > previous->second && now.first >= previous->first) {
      // Energy grows by squared level times seconds: 0.005 more over 0.5 s gives sqrt(0.01) = 0.1.
      // The strict duration check above rules out dividing by zero.
      const double rms = std::sqrt((now.first - previous->first) / (now.second - previous->second));
      if (std::isfinite(rms)) value = std::max(value, rms);
    }
    energies_.insert(id, now);
  }
  // An id missing from this reading loses its baseline and starts afresh if it returns.
  for (auto it = energies_.begin(); it != energies_.end();)
    it = seen.contains(it.key()) ? std::next(it) : energies_.erase(it);
  if (!silent && value > kThreshold) lastLoud_ = nowMs;
  // Loud at 1000 ms, the flag holds through 1599 and drops at 1600 on the next read.
  speaking_ = !silent && lastLoud_ && nowMs - *lastLoud_ < kHoldMs;
  level_ = silent ? 0.0 : std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
  return speaking_ != before;
}

void SpeechMeter::reset() {
  speaking_ = false;
  level_ = 0.0;
  energies_.clear();
  lastLoud_.reset();
}

}  // namespace kivora
