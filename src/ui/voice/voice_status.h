#pragma once
// What screens show about one person in a voice channel, read from the
// service's voice-state map: muted, deafened, camera, screen and live, the
// ordered indicators with their text keys, the spoken description, and the
// rule of the 4-second speaking ring. Pure values and functions.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "model/json.h"
#include "ui/design/kivora_icons.h"

namespace kivora {

struct VoiceIndicator {
  KLineGlyph glyph;
  QString key;
  bool operator==(const VoiceIndicator&) const = default;
};

struct VoiceStatus {
  bool muted = false;
  bool deafened = false;
  bool video = false;
  bool screen = false;
  bool live = false;

  // A flag counts only when it is the boolean true; "golive" counts when it
  // is present and not null, whatever its value.
  static VoiceStatus fromState(const Json& state);
  // The microphone (open or slashed) first, then deafened, camera, screen.
  // Live is a badge of its own, not an indicator.
  std::vector<VoiceIndicator> indicators() const;
  // The lead, each indicator's text and, when live, "voiceStatusLive",
  // joined by ", ". The lead is not translated.
  QString describe(const QString& lead, const std::function<QString(const QString&)>& t) const;
  bool operator==(const VoiceStatus&) const = default;
};

// How long after the last activity a speaking person keeps the ring.
inline constexpr qint64 kVoiceSpeakingMicros = 4'000'000;

// True when `speaking`, neither muted nor deafened, and `now` lies 0 to
// just under 4 s after the activity (times in microseconds since the epoch).
bool voiceSpeakingAt(bool speaking, bool muted, bool deafened, std::optional<qint64> activityAt, qint64 now);

// The user id of a voice-state map: "user_id", else the "id" of its "user"
// map, in text form ("null" for none).
QString voiceStateUserId(const Json& state);
// "activity_at" in microseconds since the epoch; none when unparsable.
std::optional<qint64> voiceStateActivityMicros(const Json& state);

// The instant (microseconds) at which the speaking indication of `userId`'s
// voice state ends; none when it is not speaking at `now`. An activity in the
// future counts as `now`, so the answer is at most `now` + 4 s.
std::optional<qint64> voiceStateSpeakingUntil(const std::vector<Json>& states, const QString& userId, qint64 now);

}  // namespace kivora
