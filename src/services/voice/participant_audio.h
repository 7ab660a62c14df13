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

  const QHash<QString, double>& volumes() const { return volumes_; }
  const QHash<QString, double>& streams() const { return streams_; }
  const QHash<QString, double>& audible() const { return audible_; }
  const QHash<QString, double>& audibleStreams() const { return audibleStreams_; }
  bool empty() const { return volumes_.isEmpty() && streams_.isEmpty() && audible_.isEmpty() && audibleStreams_.isEmpty(); }

 private:
  QHash<QString, double> volumes_, streams_, audible_, audibleStreams_;
};

}  // namespace kivora
