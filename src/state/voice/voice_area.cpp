#include "state/voice/voice_area.h"

#include "state/kivora_state.h"

namespace kivora {

VoiceArea::VoiceArea(KivoraState& root) : StateArea(root) {}

void VoiceArea::forgetAccount() {}

void VoiceArea::dispose() {}

}  // namespace kivora
