/*
 * Lists the sound devices reported through the set sound module, or the default one when none is
 * set, as inputs and outputs without a group id.
 */
#include "platform/alert_audio.h"
#include "platform/audio_devices.h"
#include "services/voice/adaptive_voice_interface.h"

namespace kivora {

QCoro::Task<std::vector<MediaDevice>> StandbyVoice::devices() {
  std::vector<MediaDevice> out;
  for (const SystemAudioDevice& d : systemAudioDevices(soundModule_.isEmpty() ? soundModulePath() : soundModule_))
    out.push_back(
        MediaDevice{d.id, d.label, d.input ? QStringLiteral("audioinput") : QStringLiteral("audiooutput"), {}});
  co_return out;
}

}  // namespace kivora
