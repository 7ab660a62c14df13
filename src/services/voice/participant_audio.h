#pragma once
// Per-participant and per-stream volumes of the signed-in user, loaded from
// the user's "participant-audio:" preference and cleared at every sign-out.
#include <QHash>
#include <QSet>
#include <QString>

#include "model/json.h"

namespace kivora {

class ParticipantAudio {
 public:
  // Replaces every table from {"volumes", "streams", "audible",
  // "audible_streams"}; an empty map clears them. Keys that are no text and
  // values that are no number are skipped.
  void load(const Json& stored);

  // A person's voice and screen-share volume; 1 when none is set.
  double volume(const QString& userId) const { return volumes_.value(userId, 1.0); }
  double streamVolume(const QString& userId) const { return streams_.value(userId, 1.0); }
  // Clamped to 0..2; an empty id or a value that is no finite number is
  // ignored. A value above 0 is also kept as the person's audible one, which
  // unmuting brings back.
  void set(const QString& userId, double value);
  void setStream(const QString& userId, double value);
  // The volume that mutes an audible person (0) or brings back the last
  // audible one (1 when there was none).
  double toggleMute(const QString& userId) const;
  double toggleStreamMute(const QString& userId) const;
  // {"volumes", "streams", "audible", "audible_streams"}, ids sorted.
  Json toJson() const;

  const QHash<QString, double>& volumes() const { return volumes_; }
  const QHash<QString, double>& streams() const { return streams_; }
  const QHash<QString, double>& audible() const { return audible_; }
  const QHash<QString, double>& audibleStreams() const { return audibleStreams_; }
  bool empty() const {
    return volumes_.isEmpty() && streams_.isEmpty() && audible_.isEmpty() && audibleStreams_.isEmpty();
  }

 private:
  QHash<QString, double> volumes_, streams_, audible_, audibleStreams_;
};

}  // namespace kivora
