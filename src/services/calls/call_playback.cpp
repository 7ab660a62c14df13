#include "services/calls/call_playback.h"

#include "model/voice_volume.h"

namespace kivora {

namespace {

bool screenAudioTrack(const PeerMediaSources& sources, const QString& trackId) {
  return sources.kindOf(trackId) == QStringLiteral("screen_audio");
}

}  // namespace

bool callTrackSilenced(const PeerMediaSources& sources, const QString& trackId, const CallTrackPlayback& playback) {
  if (playback.deafened) return true;
  // Until the peer has said what its tracks are, none of them plays.
  if (!sources.known()) return true;
  const bool screenAudio = screenAudioTrack(sources, trackId);
  if (!screenAudio && !sources.microphoneTracks().isEmpty() && !sources.microphoneTracks().contains(trackId))
    return true;
  // A shared screen's sound plays only while its screen is watched.
  if (screenAudio && (!playback.remoteScreenId || !playback.watched.contains(*playback.remoteScreenId))) return true;
  return false;
}

double callTrackVolume(const PeerMediaSources& sources, const QString& trackId, const CallTrackPlayback& playback) {
  return voiceTrackVolume(callTrackSilenced(sources, trackId, playback), screenAudioTrack(sources, trackId),
                          playback.appVolume, playback.voiceVolume, playback.streamVolume);
}

}  // namespace kivora
