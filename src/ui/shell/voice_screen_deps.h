#pragma once
// The voice screens' deps, made from the state's root.
#include "ui/voice/voice_deps.h"

namespace kivora {

class KivoraState;

VoiceDeps voiceDeps(KivoraState& state);

}  // namespace kivora
