/*
 * Works out what a preview card shows from one voice-state map and the time passed in. Nothing is
 * cached and the clock is not read here, so the caller must ask again as time passes for a
 * speaking mark to lapse or a duration to grow.
 */
#include "ui/voice/voice_preview_rules.h"

#include "model/iso_time.h"
#include "model/records/user.h"
#include "ui/voice/voice_status.h"

namespace kivora {

namespace {
constexpr qint64 kYearSeconds = 31'536'000;
}

int voicePreviewColumns(double width) {
  // The limits are exclusive: exactly 280 gives two columns and exactly 900 gives three.
  // layoutCards divides by the result, so it must never be 0.
  if (width < 280) return 1;
  if (width < 900) return 2;
  return 3;
}

bool voicePreviewSpeaking(const Json& state, qint64 nowMs) {
  const VoiceStatus status = VoiceStatus::fromState(state);
  if (status.muted || status.deafened || !isTrue(state, "speaking")) return false;
  const std::optional<QDateTime> at = parseIsoTime(stringAt(state, "activity_at"));
  if (!at) return false;
  // Whole seconds, truncated toward zero: 3.9 s ago is 3, a future time is
  // negative and counts as speaking.
  const qint64 seconds = (nowMs - at->toMSecsSinceEpoch()) / 1000;
  return seconds < 4;
}

std::optional<QString> voicePreviewTimeInRoom(const Json& state, qint64 nowMs) {
  const std::optional<QDateTime> joined = parseIsoTime(stringAt(state, "joined_at"));
  if (!joined) return std::nullopt;
  // A join time in the future shows 0:00:00, and the cap of 365 days shows 8760:00:00. For 3725
  // seconds the parts are 1, 2 and 5, giving 1:02:05.
  const qint64 seconds = qBound<qint64>(0, (nowMs - joined->toMSecsSinceEpoch()) / 1000, kYearSeconds);
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString voiceStateName(const Json& state) {
  return User(object(field(state, "user"))).name();
}

QString voicePreviewLabel(const Json& state, qint64 nowMs, const std::function<QString(const QString&)>& t) {
  QString label = VoiceStatus::fromState(state).describe(voiceStateName(state), t);
  if (const std::optional<QString> time = voicePreviewTimeInRoom(state, nowMs))
    label += QStringLiteral(", ") + t(QStringLiteral("voicePreviewTime")).replace(QStringLiteral("{time}"), *time);
  return label;
}

}  // namespace kivora
