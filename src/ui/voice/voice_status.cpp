/*
 * Reads one person's flags from a voice-state map and works out what to draw, what to speak and
 * how long the speaking ring lasts. voiceStateSpeakingUntil ties the rest together: it finds the
 * person's state by id, takes the activity time and the mute flags from it, and lets
 * voiceSpeakingAt decide. Activity times count in microseconds, and the caller supplies the
 * current one.
 */
#include "ui/voice/voice_status.h"

#include <QStringList>

#include "model/iso_time.h"

namespace kivora {

VoiceStatus VoiceStatus::fromState(const Json& state) {
  VoiceStatus s;
  s.muted = isTrue(state, "self_mute") || isTrue(state, "server_mute");
  s.deafened = isTrue(state, "self_deaf") || isTrue(state, "server_deaf");
  s.video = isTrue(state, "video");
  s.screen = isTrue(state, "screen");
  s.live = state.is_object() && state.contains("golive") && !state["golive"].is_null();
  return s;
}

std::vector<VoiceIndicator> VoiceStatus::indicators() const {
  std::vector<VoiceIndicator> out;
  // One of the two microphone glyphs is present in each case, so the list is never empty.
  if (muted)
    out.push_back({KLineGlyph::microphoneOff, QStringLiteral("voiceStatusMuted")});
  else
    out.push_back({KLineGlyph::microphone, QStringLiteral("voicePreviewMic")});
  if (deafened) out.push_back({KLineGlyph::headphonesOff, QStringLiteral("voiceStatusDeafened")});
  if (video) out.push_back({KLineGlyph::videoCamera, QStringLiteral("voiceStatusCamera")});
  if (screen) out.push_back({KLineGlyph::screen, QStringLiteral("voiceStatusScreen")});
  return out;
}

QString VoiceStatus::describe(const QString& lead, const std::function<QString(const QString&)>& t) const {
  QStringList parts{lead};
  for (const VoiceIndicator& indicator : indicators()) parts << t(indicator.key);
  if (live) parts << t(QStringLiteral("voiceStatusLive"));
  return parts.join(QStringLiteral(", "));
}

bool voiceSpeakingAt(bool speaking, bool muted, bool deafened, std::optional<qint64> activityAt, qint64 now) {
  if (!speaking || muted || deafened || !activityAt) return false;
  const qint64 since = now - *activityAt;
  return since >= 0 && since < kVoiceSpeakingMicros;
}

QString voiceStateUserId(const Json& state) {
  const Json& userId = field(state, "user_id");
  const Json& id = userId.is_null() ? field(field(state, "user"), "id") : userId;
  return id.is_null() ? QStringLiteral("null") : string(id);
}

std::optional<qint64> voiceStateActivityMicros(const Json& state) {
  const std::optional<QDateTime> at = parseIsoTime(stringAt(state, "activity_at"));
  if (!at) return std::nullopt;
  // The parsed time has millisecond steps; the factor brings it to the unit of
  // kVoiceSpeakingMicros.
  return at->toMSecsSinceEpoch() * 1000;
}

std::optional<qint64> voiceStateSpeakingUntil(const std::vector<Json>& states, const QString& userId, qint64 now) {
  for (const Json& state : states) {
    if (voiceStateUserId(state) != userId) continue;
    std::optional<qint64> at = voiceStateActivityMicros(state);
    // Without this clamp an activity slightly ahead of `now` would give a negative age and no
    // ring. With `now` 10,000,000 and activity 12,000,000 the end becomes 14,000,000.
    if (at && *at > now) at = now;
    const VoiceStatus status = VoiceStatus::fromState(state);
    // The first state with this id decides; a later one with the same id is not looked at.
    if (!voiceSpeakingAt(isTrue(state, "speaking"), status.muted, status.deafened, at, now)) return std::nullopt;
    return *at + kVoiceSpeakingMicros;
  }
  return std::nullopt;
}

}  // namespace kivora
