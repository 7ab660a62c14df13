#pragma once
// The volume one remote audio track of a call plays at: the person's voice
// or screen volume times the call's output volume, and silence while the
// user is deafened, while the peer has not said what its tracks are, for an
// audio track the peer did not announce as a microphone, and for a shared
// screen's sound while the user does not watch that screen.
#include <QSet>
#include <QString>
#include <optional>

#include "services/calls/media_sources.h"

namespace kivora {

struct CallTrackPlayback {
  bool deafened = false;
  // The call's output volume (the voice option "app_volume", 1 when absent).
  double appVolume = 1.0;
  // The person's voice and screen volumes (ParticipantAudio).
  double voiceVolume = 1.0;
  double streamVolume = 1.0;
  // The peer's current screen track id, none while it shares none.
  std::optional<QString> remoteScreenId;
  // The screen ids the local user watches.
  QSet<QString> watched;
};

// Whether the track stays silent whatever the volumes say.
bool callTrackSilenced(const PeerMediaSources& sources, const QString& trackId, const CallTrackPlayback& playback);
// The volume to hand the track, 0 to 2.
double callTrackVolume(const PeerMediaSources& sources, const QString& trackId, const CallTrackPlayback& playback);

}  // namespace kivora
