#pragma once

namespace kivora {

// The playback volume of one remote audio track, from 0 to 2: silent when
// muted; else the stream volume (screen audio) or the voice volume, clamped
// to 0..2, times the master volume clamped to 0..1. A value that is not a
// number counts as 0, so no setting can make a track play at NaN.
double voiceTrackVolume(bool muted, bool screenAudio, double masterVolume, double voiceVolume, double streamVolume);

}  // namespace kivora
